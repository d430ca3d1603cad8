#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/BoundedQueue.h"
#include "base/DateTime.h"
#include "link/AdapterLink.h"
#include "link/FlashResult.h"
#include "protocol/Enums.h"
#include "protocol/Records.h"
#include "store/DataStore.h"
#include "worker/WorkerFeatures.h"
#include "worker/WorkerSettings.h"

namespace vizmo {

using ErrorHandler = std::function<void(const std::string& message)>;
using ClearMessageHandler = std::function<void()>;

// The lock that keeps the adapter-firmware check from running twice at once,
// whichever worker or window action starts it.
std::mutex& AdapterFirmwareLock();

// Time the loops let pass on purpose (pauses between retries and after
// reports), not the protocol's time-outs. Tests shorten them.
struct WorkerPacing {
    std::chrono::milliseconds waitForAdapter{1500};
    std::chrono::milliseconds identityRetry{700};        // session loop, logger silent
    std::chrono::milliseconds singleIdentityRetry{100};  // ReadIdentity
    std::chrono::milliseconds valuesSettle{10};          // after "W"
    std::chrono::milliseconds clockMismatch{1000};
    std::chrono::milliseconds sessionEnd{1000};    // tFinal
    std::chrono::milliseconds escapeEnd{2000};     // after "Esc ... quit reading !"
    std::chrono::milliseconds serialPoll{400};     // tWaitForChangeSerial
    std::chrono::milliseconds nbDatesError{5000};  // after a refused NB-IoT date change
    std::chrono::milliseconds afterException{1000};
    std::chrono::milliseconds idlePass{50};        // a state with nothing to do
    std::chrono::milliseconds blockRestart{400};   // download: a block restarted many times
    std::chrono::milliseconds repairRestart{800};  // download: each restart in repair mode
};

class WorkerContext;

// How the session loop's last memory read ended. A complete read got to the
// logger's end pointer; any other stopped at `reached` (the adapter pulled,
// the logger taken off, Esc, answers it gave up on), and the logger still
// holds what lies from there to `end`: its bookmark has not moved.
struct ReadOutcome {
    bool complete = false;
    uint32_t reached = 0;  // the first address not read
    uint32_t end = 0;      // the logger's end pointer
};

// The device as the worker last published it, taken in one piece: a front
// end that reads the data file and the info record one after the other
// could otherwise get them from two different loggers.
struct WorkerView {
    Measurement info;
    FirmwareInfo qltHeader;
    FirmwareState fwState = FirmwareState::fwNone;
    std::string dataFile, binaryFile, commandFile, p97StartStop;
    std::string adapterNumber, adapterVersion, message;
    DateTime deviceTime = 0;
    uint8_t adapterHw = 0, adapterFw = 0;
    ReadOutcome lastRead;
};

// The worker as every other thread sees it: the window, the command line,
// the application layer. It owns the worker thread and its inside (the
// link, the working records, the loops), which only the worker's own code
// reaches (WorkerContext). What is here is safe from any thread: each
// property is atomic or taken under a lock, and the records read here are
// copies the worker published before posting the report that makes a front
// end read them.
class Worker {
  public:
    using LinkFactory = std::function<std::unique_ptr<AdapterLink>(int comPort)>;
    // Hands the step about to run to an observer (diagnostics and tests).
    // It is called on the worker thread.
    using StepObserver = std::function<void(DeviceState step)>;

    // The D2XX driver for a negative port (or, when that library is not
    // installed, the serial port of the first adapter the system lists),
    // otherwise that serial port. A factory that gives no link makes every
    // adapter start report "Cannot start communication".
    static LinkFactory DefaultLinkFactory();

    // The thread is created but not started; nothing talks to the adapter
    // until Start. The command log goes to `data`.
    Worker(DataStore& data, LinkFactory linkFactory);
    // Terminates the loops, waits for the thread, then frees the link.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // ---- Lifecycle ------------------------------------------------------
    // Starts the thread the first time; afterwards writes DevState = tStart.
    void Start();
    // Asks the thread to end: marks the link terminated so a pending adapter
    // call gives up, and wakes every pause.
    void Terminate();
    bool Terminated() const;
    // Whether the thread body has ended within `timeout` (true also when the
    // thread never started).
    bool WaitForEnd(std::chrono::milliseconds timeout);

    // ---- Configuration (before Start) -----------------------------------
    // Stores the port and creates the link through the link factory. Only
    // before Start; false afterwards (the link is left as it is).
    bool SetComPort(int port);
    int ComPort() const;
    void SetMeasurementQueue(std::shared_ptr<BoundedQueue<Measurement>> queue);
    void SetReportQueue(std::shared_ptr<BoundedQueue<WorkerReport>> queue);
    void SetRawQueue(std::shared_ptr<BoundedQueue<WorkerReport>> queue);
    void SetOnError(ErrorHandler handler);
    void SetOnClearMessage(ClearMessageHandler handler);
    void SetPacing(const WorkerPacing& pacing);
    void SetStepObserver(StepObserver observer);
    // Where the clock setting takes the computer's UTC time and time-zone
    // bias (minutes to add to local time for UTC); the system's by default.
    void SetClockSource(std::function<DateTime()> nowUtc, std::function<int()> timeZoneBias);
    void SetDownloadOps(std::shared_ptr<DownloadOps> ops);
    void SetFirmwareOps(std::shared_ptr<FirmwareOps> ops);
    void SetLoopOps(std::shared_ptr<LoopOps> ops);

    // ---- Properties ------------------------------------------------------
    void SetLoopType(LoopType value);
    LoopType CurrentLoopType() const;
    // Writing tTerminated also marks the link terminated.
    void SetDevState(DeviceState value);
    DeviceState DevState() const;

    WorkerSettings Settings() const;
    void SetSettings(const WorkerSettings& settings);
    void ModifySettings(const std::function<void(WorkerSettings&)>& change);
    // Properties with side effects beyond storing the value.
    void SetSafeMode(bool value);        // also chooses the read command
    void SetForceAdapterFw(bool value);  // also DevState = tCheckJrnFirmware
    void SetForceLoggerFw(bool value);   // also DevState = tCheckQLTFirmware
    // "OldSerial": forget the logger read last, so it may be read again.
    void ForgetOldSerial();
    // While true, the loops pause between passes, and a command retried for
    // a silent logger between its attempts (a recorded command of
    // CommandAndWait is still carried out).
    void SetStop(bool value);
    bool Stop() const;
    // Whether a loop is waiting in its pause; WaitUntilPaused waits for it.
    bool IsPaused() const;
    bool WaitUntilPaused(std::chrono::milliseconds timeout);

    // ---- The device as last published -------------------------------------
    // All of it at once; the getters below each take one part.
    WorkerView View() const;
    // The info record; writing replaces the worker's record at its next pass
    // (and the published copy at once).
    Measurement Info() const;
    void SetInfo(const Measurement& info);
    FirmwareInfo LoggerHeader() const;
    FirmwareState CurrentFirmwareState() const;
    std::string DataFile() const;
    std::string BinaryFile() const;
    std::string CommandFile() const;
    // How the last read ended; published before tReadOK (or tReadFailed).
    ReadOutcome LastRead() const;
    std::string P97StartStop() const;
    std::string AdapterNumber() const;
    std::string AdapterVersion() const;
    DateTime DeviceTime() const;
    uint8_t AdapterHW() const;
    uint8_t AdapterFw() const;
    DeviceState LogState() const;
    std::string Message() const;
    std::string ExtCommand() const;
    bool TerminateNip() const;
    void SetTerminateNip(bool value);
    // The computer's UTC time as the clock setting takes it.
    DateTime UtcNow() const;

    // ---- Window actions ---------------------------------------------------
    // Ends the current logger's handling: the pending command is aborted and
    // the loop waits for a different logger.
    void RestartLoop();
    // Has the running loop send `command` to the logger at its next pass and
    // waits up to `timeout` for the answer. False (answer empty) when the
    // loop did not carry it out in time; the command is then dropped.
    bool CommandAndWait(const std::string& command, std::string& answer,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));
    // Has the option loop flash the logger on the adapter with `file`
    // whatever firmware it runs, at its next pass (the Flash firmware tab).
    // The flash reports its progress on the report queue (a negative count
    // of lines first, -1 at the end) and ends with tFlashQltOK, its text
    // "Flashing went OK" or what went wrong. A later request replaces one
    // not yet taken; other loops leave it waiting.
    void RequestLoggerFlash(const std::string& file);
    // Closes the adapter communication: at once before Start, otherwise at
    // the running loop's next pass.
    void StopAdapter();

    // ---- Direct operations ------------------------------------------------
    // For a worker whose loop is never started (flashing from the command
    // line): each runs on the calling thread, the link's only user while it
    // does, and posts its reports as the loops would. Run one at a time, on
    // one thread, and never after Start: they then refuse (-1, false, a
    // NoLink result). Terminate from another thread breaks one off.
    using Deadline = std::chrono::steady_clock::time_point;
    // Relative logger firmware names are taken in this folder (a trailing
    // separator included).
    void SetProgramFolder(const std::string& folder);
    // Starts the adapter, trying again until `deadline`: 1 started (the
    // adapter's number and versions are then published), 0 it told no
    // versions, -1 no adapter.
    int StartAdapterUntil(Deadline deadline);
    // Asks for the logger's identity until a logger gives a sensible one or
    // `deadline` passes; `identity` gets the last answer.
    bool HearLoggerUntil(Deadline deadline, std::string& identity);
    // Checks the adapter's firmware against the container `container`, flashes
    // it when newer (or `force`) and reads the version back.
    FlashResult UpdateAdapterFirmware(const std::string& container, bool force);
    // Flashes the logger that gave `identity` from `file`: only a newer
    // firmware, as the session loop would, unless `force`.
    FlashResult UpdateLoggerFirmware(const std::string& identity, const std::string& file,
                                     bool force);

    // ---- Loggers that answer, but not sensibly ------------------------------
    // How many logger answers the session loop could not make sense of: an
    // identity that names no logger kind, a serial that is no number, an
    // exception of the loop that no adapter fault caused.
    uint64_t UnreadableAnswers() const;
    // How many times the session loop gave up on a logger that failed the
    // same way again and again, and waited for another.
    uint64_t LoggersGivenUp() const;

    // The inside, for the worker's own code and its tests: the type is
    // complete only where worker/WorkerContext.h is included, which nothing
    // outside the worker may do.
    WorkerContext& Context() { return *context_; }

  private:
    std::unique_ptr<WorkerContext> context_;
};

}  // namespace vizmo
