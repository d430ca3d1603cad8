#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/BoundedQueue.h"
#include "base/DateTime.h"
#include "link/AdapterLink.h"
#include "protocol/Enums.h"
#include "protocol/Records.h"
#include "protocol/ReplyParser.h"
#include "store/DataStore.h"
#include "worker/Worker.h"
#include "worker/WorkerFeatures.h"
#include "worker/WorkerSettings.h"

namespace vizmo {

// What only the worker thread touches: the adapter it started, the records of
// the attached logger and the loop's own counters. The loops, and the
// download and firmware work plugged into them, reach it through WorkerContext::Work();
// the window sees copies published with every state report.
struct WorkerState {
    static constexpr uint32_t MAXADDRESS = 0x3FFFFF;

    std::string fAdapterNumber;
    std::string fAdapterVersion;
    uint8_t fAdapterHw = 0;
    uint8_t fAdapterFW = 0;
    uint64_t fLast = 0;  // end tick of the last quick command
    bool fWasRepeat = false;

    FirmwareState fFwState = FirmwareState::fwNone;
    Measurement fInfo;
    Measurement fMeasurement;
    FirmwareInfo fLoggerHeader;
    MemoryCapacity fCapRec;
    DateTime fDeviceTime = 0;
    int32_t fEventsCount = 0;
    std::string fLastSerial;
    std::string fOldSerial;
    // How the last read ended. A logger whose read stopped short is read
    // again when it comes back: `cutReadSerial` names it, and `cutLoggerAway`
    // is set once the wait for the next logger has lost it (or the adapter).
    ReadOutcome lastRead;
    std::string cutReadSerial;
    bool cutLoggerAway = false;

    std::string fProgramFolderName;  // program folder with a trailing separator
    std::string fAdapterFirmware;
    std::string fDataFile;
    std::string fBinaryFile;
    std::string fCommandFile;
    std::string P97StartStop;

    ReplyParser fParser;  // fast-read reply parser of the downloads

    int retries = 0;    // failed NB-IoT page reads, adapter start attempts
    int pageCount = 0;  // next NB-IoT page to read

    // The logger and the kind of the last exception that left the session
    // loop, and how many times in a row it came.
    std::string faultKey;
    int faultRepeats = 0;
    // An identity that named no logger was reported; not again until one
    // that does.
    bool identityRefused = false;
};

// The worker's inside: the thread that talks to loggers through the adapter
// link, its loops and what they use. It runs one loop at a time, chosen by
// LoopType; the session loop RunSessionLoop handles one logger after
// another. It reports only through its queues: state reports, status texts,
// progress and heartbeats on the bar queue, measurements on the main queue.
//
// Other threads reach it only through its handle, Worker, which offers what
// is safe for them: every property there is atomic or taken under a lock,
// and the records they read are copies published before the report that
// makes them read. Everything else here belongs to the loops (and to the
// download and firmware work plugged into them): call it only from the
// worker thread, or from a test before Start. Only the worker's own code
// and tests include this header.
class WorkerContext {
  public:
    using LinkFactory = Worker::LinkFactory;
    using StepObserver = Worker::StepObserver;

    // The thread is created but not started; nothing talks to the adapter
    // until Start. The command log goes to `data`.
    WorkerContext(DataStore& data, LinkFactory linkFactory);
    // Terminates the loops, waits for the thread, then frees the link.
    ~WorkerContext();
    WorkerContext(const WorkerContext&) = delete;
    WorkerContext& operator=(const WorkerContext&) = delete;

    // ---- What the handle offers other threads (Worker says what each does) --
    void Start();
    // Whether Start was called: the direct operations of the handle are for
    // a worker whose loop never runs.
    bool LoopStarted();
    void Terminate();
    bool Terminated() const { return terminated_.load(); }
    bool WaitForEnd(std::chrono::milliseconds timeout);

    bool SetComPort(int port);
    int ComPort() const { return comPort_.load(); }
    void SetMeasurementQueue(std::shared_ptr<BoundedQueue<Measurement>> queue);
    void SetReportQueue(std::shared_ptr<BoundedQueue<WorkerReport>> queue);
    void SetRawQueue(std::shared_ptr<BoundedQueue<WorkerReport>> queue);
    void SetOnError(ErrorHandler handler);
    void SetOnClearMessage(ClearMessageHandler handler);
    void SetPacing(const WorkerPacing& pacing);
    void SetStepObserver(StepObserver observer);
    void SetClockSource(std::function<DateTime()> nowUtc, std::function<int()> timeZoneBias);
    void SetDownloadOps(std::shared_ptr<DownloadOps> ops);
    void SetFirmwareOps(std::shared_ptr<FirmwareOps> ops);
    void SetLoopOps(std::shared_ptr<LoopOps> ops);

    void SetLoopType(LoopType value);
    LoopType CurrentLoopType() const { return fLoopType.load(); }
    void SetDevState(DeviceState value);
    DeviceState DevState() const { return fDevState.load(); }

    WorkerSettings Settings() const;
    void SetSettings(const WorkerSettings& settings);
    void ModifySettings(const std::function<void(WorkerSettings&)>& change);
    void SetSafeMode(bool value);
    void SetForceAdapterFw(bool value);
    void SetForceLoggerFw(bool value);
    void ForgetOldSerial();
    void SetStop(bool value);
    bool Stop() const { return fStop.load(); }
    bool IsPaused() const { return paused_.load(); }
    bool WaitUntilPaused(std::chrono::milliseconds timeout);

    WorkerView View() const;
    Measurement Info() const;
    void SetInfo(const Measurement& info);
    FirmwareInfo LoggerHeader() const;
    FirmwareState CurrentFirmwareState() const;
    std::string DataFile() const;
    std::string BinaryFile() const;
    std::string CommandFile() const;
    std::string P97StartStop() const;
    std::string AdapterNumber() const;
    std::string AdapterVersion() const;
    DateTime DeviceTime() const;
    uint8_t AdapterHW() const;
    uint8_t AdapterFw() const;
    DeviceState LogState() const { return fLogState.load(); }
    std::string Message() const;
    std::string ExtCommand() const;
    bool TerminateNip() const;
    void SetTerminateNip(bool value);

    void RestartLoop();
    // A logger flash from a file the user picked, for the option loop.
    void RequestLoggerFlash(const std::string& file);
    std::optional<std::string> TakeLoggerFlashRequest();
    bool CommandAndWait(const std::string& command, std::string& answer,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));
    void StopAdapter();

    // ---- Worker thread: command primitives ------------------------------
    bool SendCmd(const std::string& command, std::string& answer);
    uint8_t SendDataCmd(const std::string& command, std::string& answer);
    bool SendCmdRetry(const std::string& command, std::string& answer);
    bool SendCmdQuick(const std::string& command, std::string& answer);
    // A "Q" answer's live values into `info`, with the settings' markers in
    // the sensors the logger's kind does not have.
    bool ReadLiveValues(const std::string& answer, Measurement& info) const;

    // ---- Worker thread: reports -------------------------------------------
    void PostState(DeviceState state, const std::string& text = {});
    void PostMessage(const std::string& text);
    void PostStatusText(int panel, const std::string& text);
    void PostBeat();
    void PostProgress(int position);
    // Waits for room on a full main queue rather than losing a record.
    void PostMeasurement(const Measurement& record);

    // ---- Worker thread: adapter and single-logger operations ------------
    int StartAdapter();
    bool ReadIdentity();
    bool ReadSerial();
    bool ReadMode();
    bool ReadClock();
    int CompareClock();
    // Stores a clock answer into fDeviceTime and fInfo; false when it is not
    // a date-time.
    bool StoreClock(const std::string& answer);
    // Memory top check of third-generation loggers; true when it ended the
    // handling (the state is then tFinal and the step's rest is skipped).
    bool MemoryTopFailed();

    // ---- Worker thread: settings commands ---------------------------------
    // Sends the computer's clock; `reply` receives the echo taken apart.
    bool SetClock(ClockReading& reply);
    // SetClock followed by the read-back of the option and burn loops.
    bool SetClockWithReadBack();
    // ltLoop: the session loop's step (moves DevState, result unused);
    // ltOption: the option loop's version (result = success).
    bool SetMode(LoopType loop);
    bool SetLed(LoopType loop);
    void SetBookmark(bool report);
    bool Set97StartStop(DateTime fromDate, DateTime intoDate);
    bool DoBeatIntoLiveObject();

    // ---- Worker thread: loop support ----------------------------------------
    // Top of every loop pass: takes the window's requests, carries out a
    // recorded command, and pauses while Stop is on.
    void BeginPass(LoopType loop);
    // The pause of BeginPass alone: waits while Stop is on.
    void HoldWhileStopped(LoopType loop);
    // Sleeps up to `duration`, ending early when the thread is terminated.
    void Pause(std::chrono::milliseconds duration);
    // Whether the link exists and is marked terminated.
    bool LinkTerminated() const;
    // Hands the step about to run to the step observer.
    void ObserveStep(DeviceState step);
    // Copies the records the window reads (Info and the rest) for it; every
    // report does this, a loop that changes them without a report calls it.
    void Publish();

    std::shared_ptr<BoundedQueue<Measurement>> MeasurementQueue() const {
        return Queue(fMeasurementQueue);
    }
    std::shared_ptr<BoundedQueue<WorkerReport>> ReportQueue() const { return Queue(fReportQueue); }
    WorkerState& Work() { return work_; }
    AdapterLink* Link() { return fLink.get(); }
    DataStore& Data() { return data_; }
    const WorkerPacing& Pacing() const { return pacing_; }
    DateTime UtcNow() const;
    void SetRestartLoop(bool value) { fRestartLoop.store(value); }

    // ---- Loggers that answer, but not sensibly (any thread) ------------------
    // How many logger answers the session loop could not make sense of: an
    // identity that names no logger kind, a serial that is no number, an
    // exception of the loop that no adapter fault caused.
    uint64_t UnreadableAnswers() const { return unreadable_.load(); }
    // How many times the session loop gave up on a logger that failed the
    // same way kFaultRepeatLimit times in a row, and waited for another.
    uint64_t LoggersGivenUp() const { return givenUp_.load(); }
    // Counts an answer that could not be read.
    void CountUnreadable() { unreadable_.fetch_add(1); }
    // Counts a transaction that ended in `state` after taking bytes that
    // made no answer.
    void CountUnreadable(TransactionState state);
    static constexpr int kFaultRepeatLimit = 3;
    bool RestartLoopSet() const { return fRestartLoop.load(); }

  private:
    // The thread body: runs the loop of LoopType until ltFin or termination.
    void Execute();
    // The session loop (ltLoop): one logger's handling, or until the window
    // interrupts.
    void RunSessionLoop();
    // Logs an exception that left a loop, reports it, and restarts from
    // tInit. `loggerFault` names the exception's kind when the logger's
    // answers may have caused it (empty for the adapter's faults).
    void ReportLoopException(const std::string& text, const std::string& loggerFault);
    // After the same logger fault kFaultRepeatLimit times in a row: reports
    // it once and has the loop wait for another logger; true when it did.
    bool GiveUpOnRepeatedFault(const std::string& loggerFault);
    // One step of the session loop; true when RunSessionLoop must return at once.
    bool SessionStep(DeviceState step);
    bool SessionMustEnd() const;
    void StepStart();
    void StepCheckAdapterFirmware();
    void StepHead();
    bool StepSerial();
    void Step97Status();
    void StepReadEepromFull();
    void StepGetTime();
    void StepCompareTime();
    void StepSetTime();
    void StepCheckLoggerFirmware();
    void StepInfo();
    void StepInfoAD();
    void StepMeteo();
    void StepSeekToDate();
    void StepReadData();
    void StepFinal();
    void StepWaitForChangeSerial();
    // A step stayed where it was because the adapter is gone (unplugged):
    // starts it anew rather than polling its dead handle.
    void RecoverLostAdapter(DeviceState step);
    void CopyIdentity();
    void ApplyRequests();
    void ServeExtCommand();
    bool PassMustEnd(LoopType loop) const;
    void LogCommand(const std::string& command, const std::string& answer, bool pair);
    std::string FrameText(const std::string& command) const;
    void OnError(const std::string& message);
    template <class T>
    std::shared_ptr<BoundedQueue<T>> Queue(const std::shared_ptr<BoundedQueue<T>>& slot) const {
        std::lock_guard lock(configMutex_);
        return slot;
    }
    void ThreadBody();

    DataStore& data_;
    LinkFactory linkFactory_;
    std::unique_ptr<AdapterLink> fLink;
    WorkerState work_;

    std::atomic<int> comPort_{-1};
    std::atomic<LoopType> fLoopType{LoopType::ltLoop};
    std::atomic<DeviceState> fDevState{DeviceState::tInit};
    std::atomic<DeviceState> fLogState{DeviceState::tHeartBeat};
    std::atomic<bool> fRestartLoop{false};
    std::atomic<bool> fStop{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> forgetOldSerial_{false};
    std::atomic<bool> stopAdapter_{false};
    std::atomic<uint64_t> unreadable_{0};
    std::atomic<uint64_t> givenUp_{0};
    // Set by the command primitives when they find the adapter gone; the
    // session loop clears it before each step (worker thread only).
    bool adapterGone_ = false;

    // Queues, callbacks, pacing, seams and the clock source.
    mutable std::mutex configMutex_;
    std::shared_ptr<BoundedQueue<Measurement>> fMeasurementQueue;
    std::shared_ptr<BoundedQueue<WorkerReport>> fReportQueue;
    std::shared_ptr<BoundedQueue<WorkerReport>> fRawQueue;
    ErrorHandler fOnError;
    ClearMessageHandler fOnClearMessage;
    StepObserver stepObserver_;
    WorkerPacing pacing_;
    std::function<DateTime()> nowUtc_;
    std::function<int()> timeZoneBias_;
    std::shared_ptr<DownloadOps> download_;
    std::shared_ptr<FirmwareOps> firmware_;
    std::shared_ptr<LoopOps> loops_;

    mutable std::mutex settingsMutex_;
    WorkerSettings settings_;

    // What the window reads: copies published by the worker.
    mutable std::mutex viewMutex_;
    WorkerView view_;
    std::optional<Measurement> pendingInfo_;

    // RequestLoggerFlash: the file waiting for the option loop.
    mutable std::mutex flashMutex_;
    std::optional<std::string> flashRequest_;

    // CommandAndWait: one recorded command at a time.
    mutable std::mutex extMutex_;
    std::condition_variable extCv_;
    std::string extCommand_;
    std::string extAnswer_;
    uint64_t extRequested_ = 0;  // number of the last recorded command
    uint64_t extTaken_ = 0;      // number of the last command taken by the loop
    uint64_t extServed_ = 0;     // number of the last command answered
    DeviceState extReturnState_ = DeviceState::tInit;

    // Pauses: Stop, the idle passes and the loops' sleeps wait here.
    mutable std::mutex wakeMutex_;
    std::condition_variable wakeCv_;

    std::mutex threadMutex_;
    std::thread thread_;
    bool started_ = false;
    std::mutex endMutex_;
    std::condition_variable endCv_;
    bool ended_ = false;
};

}  // namespace vizmo
