// The worker's lifecycle, its thread body with the loop dispatch, the
// properties the window writes and reads, and the hand-over points between
// the window's thread and the worker's (requests, CommandAndWait, Stop).

#include <exception>
#include <utility>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "base/NumberFormat.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "link/LinkError.h"
#include "link/LinkFactory.h"
#include "worker/Download.h"
#include "worker/ExceptionsLog.h"
#include "worker/FirmwareChecks.h"
#include "worker/WorkerContext.h"
#include "worker/WorkerLoops.h"

namespace vizmo {

namespace {

// On Linux, names the calling thread, which is the worker thread because Execute calls this first;
// on other platforms it does nothing.
void NameThisThread() {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "Thr");
#endif
}

}  // namespace

// One mutex shared by every caller in the process. The function-local static is built once, on the
// first call, even when threads race to that call.
std::mutex& AdapterFirmwareLock() {
    static std::mutex lock;
    return lock;
}

Worker::LinkFactory Worker::DefaultLinkFactory() {
    // Without FTDI's library the adapter's kernel serial port stands in.
    return MakeLinkFactory();
}

// The clock source and the three ops get working defaults here, so a context that is never
// configured can still run. No link exists until SetComPort makes one.
WorkerContext::WorkerContext(DataStore& data, LinkFactory linkFactory)
    : data_(data),
      linkFactory_(std::move(linkFactory)),
      nowUtc_([] { return NowUTC(); }),
      timeZoneBias_([] { return TimeZoneBias(); }),
      download_(MakeMemoryDownload()),
      firmware_(WorkerFirmwareOps()),
      loops_(WorkerLoopOps()) {
    try {
        const std::filesystem::path folder = ProgramFolder();
        // Joining an empty name adds a trailing separator, so a folder of "/opt/app" is stored as
        // "/opt/app/".
        work_.fProgramFolderName = (folder / "").string();
        work_.fAdapterFirmware = AdapterContainerPath(folder).string();
    } catch (const std::exception&) {
        // No program folder: relative firmware names then simply do not
        // resolve; nothing else depends on it.
    }
    // The parser keeps a pointer to the data store, so the store handed to the constructor must
    // outlive this context.
    work_.fParser.SetEvents(&data_);
}

// Terminate comes first so that any wait or running transaction ends and the join can return. The
// join happens before the members are destroyed, so the thread never touches a freed link.
WorkerContext::~WorkerContext() {
    Terminate();
    std::lock_guard lock(threadMutex_);
    if (thread_.joinable()) thread_.join();
}

// ---- Lifecycle ----------------------------------------------------------

void WorkerContext::Start() {
    // A second Start does not make a second thread. It only sends the running loop back to tStart.
    std::lock_guard lock(threadMutex_);
    if (started_) {
        SetDevState(DeviceState::tStart);
        return;
    }
    started_ = true;
    thread_ = std::thread([this] { ThreadBody(); });
}

bool WorkerContext::LoopStarted() {
    std::lock_guard lock(threadMutex_);
    return started_;
}

// terminated_ is set while wakeMutex_ is held. Because of this, a Pause that is between checking
// its predicate and starting to wait cannot miss the notify. The link's mark ends a transaction in
// progress, and extCv_ releases a CommandAndWait caller.
void WorkerContext::Terminate() {
    {
        std::lock_guard lock(wakeMutex_);
        terminated_.store(true);
    }
    if (fLink) fLink->SetTerminated(true);
    wakeCv_.notify_all();
    extCv_.notify_all();
}

// A worker that was never started counts as ended. Otherwise this waits for ended_, which
// ThreadBody sets only after Execute has returned.
bool WorkerContext::WaitForEnd(std::chrono::milliseconds timeout) {
    {
        std::lock_guard lock(threadMutex_);
        if (!started_) return true;
    }
    std::unique_lock lock(endMutex_);
    return endCv_.wait_for(lock, timeout, [&] { return ended_; });
}

void WorkerContext::ThreadBody() {
    Execute();
    {
        std::lock_guard lock(endMutex_);
        ended_ = true;
    }
    endCv_.notify_all();
}

void WorkerContext::Execute() {
    NameThisThread();
    // fRestartLoop is cleared at the top of each pass, so one RestartLoop request interrupts only
    // the pass that was running.
    while (!terminated_.load() && fLoopType.load() != LoopType::ltFin) {
        try {
            fRestartLoop.store(false);
            const LoopType loop = fLoopType.load();
            switch (loop) {
                case LoopType::ltLoop:
                    RunSessionLoop();
                    break;
                case LoopType::ltHumLoop:
                case LoopType::ltBurnLoop:
                case LoopType::ltOption: {
                    // The shared_ptr is copied under the lock, so a SetLoopOps call during the run
                    // cannot free the object whose RunLoop is executing.
                    std::shared_ptr<LoopOps> ops;
                    {
                        std::lock_guard lock(configMutex_);
                        ops = loops_;
                    }
                    if (!ops->RunLoop(*this, loop)) {
                        // Wait for the window to choose another loop rather
                        // than repeating the report.
                        while (!terminated_.load() && fLoopType.load() == loop)
                            Pause(pacing_.idlePass);
                    }
                    break;
                }
                default:
                    // These loop types have no loop; idle until another is chosen.
                    Pause(pacing_.idlePass);
                    break;
            }
        } catch (const LinkError& e) {
            // The adapter's trouble (pulled out halfway), not the logger's.
            ReportLoopException(ExceptionReportText(e), {});
        } catch (const std::exception& e) {
            // The exception's class name becomes the logger-fault key. The same kind of exception
            // from the same logger therefore counts toward giving up.
            ReportLoopException(ExceptionReportText(e), ExceptionClassName(e));
        } catch (...) {
            // A throw of a non-standard type still counts as a logger fault, under the kind
            // "unknown".
            ReportLoopException("class \"unknown\" message: \"\"", "unknown");
        }
    }
}

void WorkerContext::ReportLoopException(const std::string& text, const std::string& loggerFault) {
    // A failure to write the exceptions log is swallowed, so reporting and recovery still happen.
    try {
        AppendExceptionsLog(text);
    } catch (const std::exception&) {
        // The reports below still tell the user.
    }
    PostState(DeviceState::tBigMessage, text);
    PostState(DeviceState::tError, text);
    // A malformed answer must not end all device work: after a breath the
    // loop starts over with the adapter.
    Pause(pacing_.afterException);
    // While waiting for the next logger (an adapter pulled out throws here)
    // the logger on it has been handled: starting over would read it again.
    if (fDevState.load() == DeviceState::tWaitForChangeSerial) return;
    // Only the session loop waits for another logger.
    if (fLoopType.load() == LoopType::ltLoop && GiveUpOnRepeatedFault(loggerFault)) return;
    // Every other case starts the current loop over from the first state.
    fDevState.store(DeviceState::tInit);
}

// Only an unbroken run counts. For example, serial "123" failing with kind X three times gives
// repeats of 1, 2 and 3, and the third reaches kFaultRepeatLimit. A different kind or serial in
// between starts the count again at 1. An empty kind or serial resets the count entirely. Each
// logger fault is counted as unreadable even when no serial is known.
bool WorkerContext::GiveUpOnRepeatedFault(const std::string& loggerFault) {
    WorkerState& w = work_;
    const std::string serial = Trim(w.fInfo.serial);
    if (!loggerFault.empty()) unreadable_.fetch_add(1);
    if (loggerFault.empty() || serial.empty()) {
        w.faultKey.clear();
        w.faultRepeats = 0;
        return false;
    }
    // The newline keeps the serial and the fault kind apart inside one comparison key.
    const std::string key = serial + "\n" + loggerFault;
    w.faultRepeats = key == w.faultKey ? w.faultRepeats + 1 : 1;
    w.faultKey = key;
    if (w.faultRepeats < kFaultRepeatLimit) return false;
    // A logger that answers the same wrong way every time would otherwise
    // be started over for good, and the log would grow with each round.
    // It is done with, as after a read: the loop waits for another logger.
    w.faultKey.clear();
    w.faultRepeats = 0;
    w.fLastSerial = serial;
    givenUp_.fetch_add(1);
    PostState(DeviceState::tBigMessage,
              Format("Logger %s answers wrongly again and again (%s): waiting for another "
                     "logger",
                     EscapeUnprintable(serial), loggerFault));
    // Because of this state, ReportLoopException returns without sending the loop back to tInit.
    fDevState.store(DeviceState::tWaitForChangeSerial);
    return true;
}

// ---- Configuration --------------------------------------------------------

bool WorkerContext::SetComPort(int port) {
    // The port and link may only change before Start, because the worker thread uses fLink without
    // a lock. Without a factory the link stays null, and the command primitives then return false
    // at once. A previous link is freed when it is replaced.
    std::lock_guard lock(threadMutex_);
    if (started_) return false;
    comPort_.store(port);
    fLink = linkFactory_ ? linkFactory_(port) : nullptr;
    return true;
}

// Every field behind configMutex_ is replaced whole under the lock. Readers copy it under the same
// lock and use the copy outside it.
void WorkerContext::SetMeasurementQueue(std::shared_ptr<BoundedQueue<Measurement>> queue) {
    std::lock_guard lock(configMutex_);
    fMeasurementQueue = std::move(queue);
}

void WorkerContext::SetReportQueue(std::shared_ptr<BoundedQueue<WorkerReport>> queue) {
    std::lock_guard lock(configMutex_);
    fReportQueue = std::move(queue);
}

void WorkerContext::SetRawQueue(std::shared_ptr<BoundedQueue<WorkerReport>> queue) {
    std::lock_guard lock(configMutex_);
    fRawQueue = std::move(queue);
}

void WorkerContext::SetOnError(ErrorHandler handler) {
    std::lock_guard lock(configMutex_);
    fOnError = std::move(handler);
}

void WorkerContext::SetOnClearMessage(ClearMessageHandler handler) {
    std::lock_guard lock(configMutex_);
    fOnClearMessage = std::move(handler);
}

void WorkerContext::SetPacing(const WorkerPacing& pacing) {
    std::lock_guard lock(configMutex_);
    pacing_ = pacing;
}

void WorkerContext::SetStepObserver(StepObserver observer) {
    std::lock_guard lock(configMutex_);
    stepObserver_ = std::move(observer);
}

void WorkerContext::SetClockSource(std::function<DateTime()> nowUtc,
                                   std::function<int()> timeZoneBias) {
    std::lock_guard lock(configMutex_);
    nowUtc_ = std::move(nowUtc);
    timeZoneBias_ = std::move(timeZoneBias);
}

void WorkerContext::SetDownloadOps(std::shared_ptr<DownloadOps> ops) {
    std::lock_guard lock(configMutex_);
    // A null argument is replaced with the Missing variant, so callers such as Execute can
    // dereference the ops without checking.
    download_ = ops ? std::move(ops) : MissingDownloadOps();
}

void WorkerContext::SetFirmwareOps(std::shared_ptr<FirmwareOps> ops) {
    std::lock_guard lock(configMutex_);
    firmware_ = ops ? std::move(ops) : MissingFirmwareOps();
}

void WorkerContext::SetLoopOps(std::shared_ptr<LoopOps> ops) {
    std::lock_guard lock(configMutex_);
    loops_ = ops ? std::move(ops) : MissingLoopOps();
}

// The clock function is copied and then called outside the lock, so a slow or reentrant clock
// source never holds configMutex_.
DateTime WorkerContext::UtcNow() const {
    std::function<DateTime()> now;
    {
        std::lock_guard lock(configMutex_);
        now = nowUtc_;
    }
    return now();
}

// The handler runs outside the lock, so it may call the setters above without deadlocking.
void WorkerContext::OnError(const std::string& message) {
    ErrorHandler handler;
    {
        std::lock_guard lock(configMutex_);
        handler = fOnError;
    }
    if (handler) handler(message);
}

// ---- Properties -------------------------------------------------------------

void WorkerContext::SetLoopType(LoopType value) {
    // The notify wakes a HoldWhileStopped wait early. A Pause still runs to its end unless
    // terminated, because its predicate looks only at terminated_.
    fLoopType.store(value);
    wakeCv_.notify_all();
}

void WorkerContext::SetDevState(DeviceState value) {
    fDevState.store(value);
    // tTerminated also marks the link, so a transaction already running is cut short rather than
    // waited out.
    if (value == DeviceState::tTerminated && fLink) fLink->SetTerminated(true);
    wakeCv_.notify_all();
}

WorkerSettings WorkerContext::Settings() const {
    std::lock_guard lock(settingsMutex_);
    return settings_;
}

void WorkerContext::SetSettings(const WorkerSettings& settings) {
    std::lock_guard lock(settingsMutex_);
    settings_ = settings;
}

// change runs while settingsMutex_ is held. It must not call Settings, SetSettings or
// ModifySettings, because the mutex is not recursive.
void WorkerContext::ModifySettings(const std::function<void(WorkerSettings&)>& change) {
    std::lock_guard lock(settingsMutex_);
    change(settings_);
}

void WorkerContext::SetSafeMode(bool value) {
    ModifySettings([value](WorkerSettings& s) {
        s.SafeMode = value;
        // CmdRead becomes a single character: 'E' with safe mode on, 'D' with it off.
        s.CmdRead.assign(1, value ? 'E' : 'D');
    });
}

void WorkerContext::SetForceAdapterFw(bool value) {
    ModifySettings([value](WorkerSettings& s) { s.ForceAdapterFw = value; });
    // Besides the flag, the device state jumps to tCheckJrnFirmware. The same pattern applies
    // below for the logger with tCheckQLTFirmware.
    SetDevState(DeviceState::tCheckJrnFirmware);
}

void WorkerContext::SetForceLoggerFw(bool value) {
    ModifySettings([value](WorkerSettings& s) { s.ForceLoggerFw = value; });
    SetDevState(DeviceState::tCheckQLTFirmware);
}

// Only a flag is set here, because fOldSerial belongs to the worker thread. ApplyRequests clears
// it on that thread.
void WorkerContext::ForgetOldSerial() {
    forgetOldSerial_.store(true);
}

void WorkerContext::SetStop(bool value) {
    fStop.store(value);
    wakeCv_.notify_all();
}

// This polls every 5 ms, and a notify can also wake it sooner. The result is whatever paused_
// holds at the deadline, so a zero timeout checks exactly once.
bool WorkerContext::WaitUntilPaused(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(wakeMutex_);
    while (!paused_.load() && std::chrono::steady_clock::now() < deadline)
        wakeCv_.wait_for(lock, std::chrono::milliseconds(5));
    return paused_.load();
}

WorkerView WorkerContext::View() const {
    std::lock_guard lock(viewMutex_);
    return view_;
}

Measurement WorkerContext::Info() const {
    std::lock_guard lock(viewMutex_);
    return view_.info;
}

// view_.info is set as well, so Info returns the new record at once. pendingInfo_ stops Publish
// from overwriting it until ApplyRequests moves it into work_.
void WorkerContext::SetInfo(const Measurement& info) {
    std::lock_guard lock(viewMutex_);
    pendingInfo_ = info;
    view_.info = info;
}

FirmwareInfo WorkerContext::LoggerHeader() const {
    std::lock_guard lock(viewMutex_);
    return view_.qltHeader;
}

FirmwareState WorkerContext::CurrentFirmwareState() const {
    std::lock_guard lock(viewMutex_);
    return view_.fwState;
}

std::string WorkerContext::DataFile() const {
    std::lock_guard lock(viewMutex_);
    return view_.dataFile;
}

std::string WorkerContext::BinaryFile() const {
    std::lock_guard lock(viewMutex_);
    return view_.binaryFile;
}

std::string WorkerContext::CommandFile() const {
    std::lock_guard lock(viewMutex_);
    return view_.commandFile;
}

std::string WorkerContext::P97StartStop() const {
    std::lock_guard lock(viewMutex_);
    return view_.p97StartStop;
}

std::string WorkerContext::AdapterNumber() const {
    std::lock_guard lock(viewMutex_);
    return view_.adapterNumber;
}

std::string WorkerContext::AdapterVersion() const {
    std::lock_guard lock(viewMutex_);
    return view_.adapterVersion;
}

DateTime WorkerContext::DeviceTime() const {
    std::lock_guard lock(viewMutex_);
    return view_.deviceTime;
}

uint8_t WorkerContext::AdapterHW() const {
    std::lock_guard lock(viewMutex_);
    return view_.adapterHw;
}

uint8_t WorkerContext::AdapterFw() const {
    std::lock_guard lock(viewMutex_);
    return view_.adapterFw;
}

std::string WorkerContext::Message() const {
    std::lock_guard lock(viewMutex_);
    return view_.message;
}

std::string WorkerContext::ExtCommand() const {
    std::lock_guard lock(extMutex_);
    return extCommand_;
}

// This reads the link's mark; it is false when there is no link.
bool WorkerContext::TerminateNip() const {
    return LinkTerminated();
}

void WorkerContext::SetTerminateNip(bool value) {
    if (fLink) fLink->SetTerminated(value);
}

bool WorkerContext::LinkTerminated() const {
    return fLink && fLink->Terminated();
}

void WorkerContext::Publish() {
    std::lock_guard lock(viewMutex_);
    // A record the window has just written wins until the worker takes it.
    if (!pendingInfo_) view_.info = work_.fInfo;
    view_.qltHeader = work_.fLoggerHeader;
    view_.fwState = work_.fFwState;
    view_.dataFile = work_.fDataFile;
    view_.binaryFile = work_.fBinaryFile;
    view_.commandFile = work_.fCommandFile;
    view_.p97StartStop = work_.P97StartStop;
    view_.adapterNumber = work_.fAdapterNumber;
    view_.adapterVersion = work_.fAdapterVersion;
    view_.deviceTime = work_.fDeviceTime;
    view_.adapterHw = work_.fAdapterHw;
    view_.adapterFw = work_.fAdapterFW;
    view_.lastRead = work_.lastRead;
}

// ---- Window actions -----------------------------------------------------------

void WorkerContext::RestartLoop() {
    // fRestartLoop ends SendCmdRetry and PassMustEnd. The link's mark aborts the current
    // transaction. Execute clears the flag again on its next pass.
    fRestartLoop.store(true);
    if (fLink) fLink->SetTerminated(true);
    fDevState.store(DeviceState::tEndThread);
    wakeCv_.notify_all();
}

void WorkerContext::RequestLoggerFlash(const std::string& file) {
    {
        std::lock_guard lock(flashMutex_);
        flashRequest_ = file;
    }
    wakeCv_.notify_all();
}

// Taking and clearing happen in one locked swap, so each request is handed out once.
std::optional<std::string> WorkerContext::TakeLoggerFlashRequest() {
    std::lock_guard lock(flashMutex_);
    std::optional<std::string> file;
    file.swap(flashRequest_);
    return file;
}

bool WorkerContext::CommandAndWait(const std::string& command, std::string& answer,
                                   std::chrono::milliseconds timeout) {
    answer.clear();
    std::unique_lock lock(extMutex_);
    // Requests are numbered: for example, extRequested_ goes from 4 to 5. ServeExtCommand sets
    // extTaken_ to 5 when it picks the command up, and extServed_ to 5 when the answer is stored.
    const uint64_t number = ++extRequested_;
    extCommand_ = command;
    const DeviceState previous = fDevState.exchange(DeviceState::tNBCommand);
    // If a command is already pending, the state saved earlier is kept. This way the loop returns
    // to where it was before the first request, not to tNBCommand.
    if (previous != DeviceState::tNBCommand) extReturnState_ = previous;
    wakeCv_.notify_all();
    const bool served = extCv_.wait_for(lock, timeout, [&] {
        return extServed_ >= number || terminated_.load();
    }) && extServed_ >= number;
    if (served) {
        answer = extAnswer_;
        return true;
    }
    // A command the loop never took is marked as taken, so ServeExtCommand skips it. The state is
    // restored only if it is still tNBCommand. A command that was taken but answered too late is
    // still sent; its caller has already received false.
    if (extTaken_ < number) {
        // Never taken: drop it, and let the loop go on where it was.
        extTaken_ = number;
        DeviceState expected = DeviceState::tNBCommand;
        fDevState.compare_exchange_strong(expected, extReturnState_);
    }
    return false;
}

// Before Start the link is closed at once on the caller's thread. After Start, the flag lets the
// worker thread close the link in ApplyRequests.
void WorkerContext::StopAdapter() {
    {
        std::lock_guard lock(threadMutex_);
        if (!started_) {
            if (fLink) fLink->CloseCommunication();
            return;
        }
    }
    stopAdapter_.store(true);
}

// ---- Between passes -----------------------------------------------------------

void WorkerContext::ApplyRequests() {
    {
        std::lock_guard lock(viewMutex_);
        if (pendingInfo_) {
            work_.fInfo = *pendingInfo_;
            pendingInfo_.reset();
        }
    }
    // exchange reads and clears the flag in one step, so a request that arrives at the same moment
    // is not lost.
    if (forgetOldSerial_.exchange(false)) work_.fOldSerial.clear();
    if (stopAdapter_.exchange(false) && fLink) fLink->CloseCommunication();
}

void WorkerContext::ServeExtCommand() {
    // Only the latest number is served. The send runs outside extMutex_, so CommandAndWait can
    // time out and clean up while a transaction is in progress.
    uint64_t number = 0;
    std::string command;
    DeviceState back = DeviceState::tInit;
    {
        std::lock_guard lock(extMutex_);
        if (extTaken_ >= extRequested_) return;
        number = extTaken_ = extRequested_;
        command = extCommand_;
        back = extReturnState_;
    }
    std::string answer;
    SendCmd(command, answer);
    {
        std::lock_guard lock(extMutex_);
        // The answer is stored only if no newer request arrived during the send. Otherwise the
        // newer one stays pending.
        if (number == extRequested_) {
            extAnswer_ = answer;
            extServed_ = number;
        }
    }
    extCv_.notify_all();
    PostState(DeviceState::tNBCommand, answer);
    DeviceState expected = DeviceState::tNBCommand;
    // The saved state is restored only if nothing else has replaced tNBCommand in the meantime, so
    // a state such as RestartLoop's tEndThread is kept.
    fDevState.compare_exchange_strong(expected, back);
}

// A pass ends on termination, a terminated link or device state, an error state, a restart
// request, or a switch to another loop type.
bool WorkerContext::PassMustEnd(LoopType loop) const {
    const DeviceState state = fDevState.load();
    return terminated_.load() || LinkTerminated() || state == DeviceState::tTerminated ||
           state == DeviceState::tError || fRestartLoop.load() || fLoopType.load() != loop;
}

// The order is: the window's requests first, then a pending recorded command, then the Stop hold.
void WorkerContext::BeginPass(LoopType loop) {
    ApplyRequests();
    ServeExtCommand();
    HoldWhileStopped(loop);
}

void WorkerContext::HoldWhileStopped(LoopType loop) {
    if (!fStop.load()) return;
    // paused_ and the notify tell WaitUntilPaused that the hold has begun.
    paused_.store(true);
    wakeCv_.notify_all();
    while (fStop.load() && !PassMustEnd(loop)) {
        // Recorded commands are still served while stopped, so CommandAndWait works during a
        // pause.
        ServeExtCommand();
        std::unique_lock lock(wakeMutex_);
        wakeCv_.wait_for(lock, std::chrono::milliseconds(10));
    }
    paused_.store(false);
    // This picks up requests the window made during the pause before the loop resumes.
    ApplyRequests();
}

// Only termination ends the sleep early. Other notifies on wakeCv_ do not end it, because the
// predicate rejects them.
void WorkerContext::Pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(wakeMutex_);
    wakeCv_.wait_for(lock, duration, [&] { return terminated_.load(); });
}

}  // namespace vizmo
