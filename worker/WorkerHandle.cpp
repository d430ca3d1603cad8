/*
 * Worker is a facade over a WorkerContext that it owns through a unique pointer, and almost every
 * method just forwards to it. The methods that drive the adapter or logger directly refuse once
 * LoopStarted is true: the folder setter, the two retry loops and the two firmware updates. This
 * keeps a caller and the worker's loop from using the link at the same time. The retry loops pause
 * kRetryPause between tries and stop on success, on termination or at the deadline.
 */
#include <utility>

#include "protocol/Header.h"
#include "worker/FirmwareChecks.h"
#include "worker/Worker.h"
#include "worker/WorkerContext.h"

namespace vizmo {

namespace {

using namespace std::chrono_literals;

// Between two attempts to start the adapter or to hear a logger.
constexpr auto kRetryPause = 200ms;

// Builds the refusal returned by both firmware updates while the loop runs: step VerifyFile,
// reason NoLink, and a text naming the loop as the link's holder.
FlashResult LoopRunning() {
    FlashResult r;
    r.step = FlashStep::VerifyFile;
    r.reason = FlashReason::NoLink;
    r.text = "the worker's loop has the link";
    return r;
}

}  // namespace

// The data store is passed on by reference, and the link factory is moved into the context.
Worker::Worker(DataStore& data, LinkFactory linkFactory)
    : context_(std::make_unique<WorkerContext>(data, std::move(linkFactory))) {}

// Defined here, where WorkerContext is a complete type, because the unique pointer's deleter needs
// it.
Worker::~Worker() = default;

void Worker::Start() {
    context_->Start();
}

void Worker::Terminate() {
    context_->Terminate();
}

bool Worker::Terminated() const {
    return context_->Terminated();
}

bool Worker::WaitForEnd(std::chrono::milliseconds timeout) {
    return context_->WaitForEnd(timeout);
}

bool Worker::SetComPort(int port) {
    return context_->SetComPort(port);
}

int Worker::ComPort() const {
    return context_->ComPort();
}

void Worker::SetMeasurementQueue(std::shared_ptr<BoundedQueue<Measurement>> queue) {
    context_->SetMeasurementQueue(std::move(queue));
}

void Worker::SetReportQueue(std::shared_ptr<BoundedQueue<WorkerReport>> queue) {
    context_->SetReportQueue(std::move(queue));
}

void Worker::SetRawQueue(std::shared_ptr<BoundedQueue<WorkerReport>> queue) {
    context_->SetRawQueue(std::move(queue));
}

void Worker::SetOnError(ErrorHandler handler) {
    context_->SetOnError(std::move(handler));
}

void Worker::SetOnClearMessage(ClearMessageHandler handler) {
    context_->SetOnClearMessage(std::move(handler));
}

void Worker::SetPacing(const WorkerPacing& pacing) {
    context_->SetPacing(pacing);
}

void Worker::SetStepObserver(StepObserver observer) {
    context_->SetStepObserver(std::move(observer));
}

void Worker::SetClockSource(std::function<DateTime()> nowUtc, std::function<int()> timeZoneBias) {
    context_->SetClockSource(std::move(nowUtc), std::move(timeZoneBias));
}

void Worker::SetDownloadOps(std::shared_ptr<DownloadOps> ops) {
    context_->SetDownloadOps(std::move(ops));
}

void Worker::SetFirmwareOps(std::shared_ptr<FirmwareOps> ops) {
    context_->SetFirmwareOps(std::move(ops));
}

void Worker::SetLoopOps(std::shared_ptr<LoopOps> ops) {
    context_->SetLoopOps(std::move(ops));
}

void Worker::SetLoopType(LoopType value) {
    context_->SetLoopType(value);
}

LoopType Worker::CurrentLoopType() const {
    return context_->CurrentLoopType();
}

void Worker::SetDevState(DeviceState value) {
    context_->SetDevState(value);
}

DeviceState Worker::DevState() const {
    return context_->DevState();
}

WorkerSettings Worker::Settings() const {
    return context_->Settings();
}

void Worker::SetSettings(const WorkerSettings& settings) {
    context_->SetSettings(settings);
}

void Worker::ModifySettings(const std::function<void(WorkerSettings&)>& change) {
    context_->ModifySettings(change);
}

void Worker::SetSafeMode(bool value) {
    context_->SetSafeMode(value);
}

void Worker::SetForceAdapterFw(bool value) {
    context_->SetForceAdapterFw(value);
}

void Worker::SetForceLoggerFw(bool value) {
    context_->SetForceLoggerFw(value);
}

void Worker::ForgetOldSerial() {
    context_->ForgetOldSerial();
}

void Worker::SetStop(bool value) {
    context_->SetStop(value);
}

bool Worker::Stop() const {
    return context_->Stop();
}

bool Worker::IsPaused() const {
    return context_->IsPaused();
}

bool Worker::WaitUntilPaused(std::chrono::milliseconds timeout) {
    return context_->WaitUntilPaused(timeout);
}

WorkerView Worker::View() const {
    return context_->View();
}

Measurement Worker::Info() const {
    return context_->Info();
}

void Worker::SetInfo(const Measurement& info) {
    context_->SetInfo(info);
}

FirmwareInfo Worker::LoggerHeader() const {
    return context_->LoggerHeader();
}

FirmwareState Worker::CurrentFirmwareState() const {
    return context_->CurrentFirmwareState();
}

std::string Worker::DataFile() const {
    return context_->DataFile();
}

// Reads lastRead from a whole View snapshot, since the context has no separate getter for it.
ReadOutcome Worker::LastRead() const {
    return context_->View().lastRead;
}

std::string Worker::BinaryFile() const {
    return context_->BinaryFile();
}

std::string Worker::CommandFile() const {
    return context_->CommandFile();
}

std::string Worker::P97StartStop() const {
    return context_->P97StartStop();
}

std::string Worker::AdapterNumber() const {
    return context_->AdapterNumber();
}

std::string Worker::AdapterVersion() const {
    return context_->AdapterVersion();
}

DateTime Worker::DeviceTime() const {
    return context_->DeviceTime();
}

uint8_t Worker::AdapterHW() const {
    return context_->AdapterHW();
}

uint8_t Worker::AdapterFw() const {
    return context_->AdapterFw();
}

DeviceState Worker::LogState() const {
    return context_->LogState();
}

std::string Worker::Message() const {
    return context_->Message();
}

std::string Worker::ExtCommand() const {
    return context_->ExtCommand();
}

bool Worker::TerminateNip() const {
    return context_->TerminateNip();
}

void Worker::SetTerminateNip(bool value) {
    context_->SetTerminateNip(value);
}

DateTime Worker::UtcNow() const {
    return context_->UtcNow();
}

void Worker::RestartLoop() {
    context_->RestartLoop();
}

bool Worker::CommandAndWait(const std::string& command, std::string& answer,
                            std::chrono::milliseconds timeout) {
    return context_->CommandAndWait(command, answer, timeout);
}

void Worker::RequestLoggerFlash(const std::string& file) {
    context_->RequestLoggerFlash(file);
}

void Worker::StopAdapter() {
    context_->StopAdapter();
}

uint64_t Worker::UnreadableAnswers() const {
    return context_->UnreadableAnswers();
}

uint64_t Worker::LoggersGivenUp() const {
    return context_->LoggersGivenUp();
}

void Worker::SetProgramFolder(const std::string& folder) {
    // Silently ignored once the loop has started. Otherwise the folder goes straight into the
    // context's work record.
    if (context_->LoopStarted()) return;
    context_->Work().fProgramFolderName = folder;
}

int Worker::StartAdapterUntil(Deadline deadline) {
    // Returns -1 without touching the adapter while the loop runs.
    if (context_->LoopStarted()) return -1;
    for (;;) {
        // The deadline is checked only after an attempt, so at least one start is tried even when
        // the deadline has already passed. Each failed try then costs at least 200 ms of pause.
        const int result = context_->StartAdapter();
        // Only a result of 1 counts as success. Any other value is retried until termination or
        // the deadline, and that last value is returned.
        if (result == 1 || context_->Terminated() || std::chrono::steady_clock::now() >= deadline) {
            // Publish runs once on the way out, so observers see the state after the final attempt
            // rather than after each try.
            context_->Publish();
            return result;
        }
        context_->Pause(kRetryPause);
    }
}

bool Worker::HearLoggerUntil(Deadline deadline, std::string& identity) {
    if (context_->LoopStarted()) return false;
    for (;;) {
        // A single space is sent as the probe. Success needs both an answer and a header whose
        // DeviceType is not dUnknown. `identity` keeps the last answer even when false is
        // returned.
        if (context_->SendCmd(" ", identity) &&
            ParseHeader(identity).DeviceType != LoggerKind::dUnknown)
            return true;
        // As in StartAdapterUntil, the first attempt is always made before the deadline is looked
        // at.
        if (context_->Terminated() || std::chrono::steady_clock::now() >= deadline) return false;
        context_->Pause(kRetryPause);
    }
}

FlashResult Worker::UpdateAdapterFirmware(const std::string& container, bool force) {
    if (context_->LoopStarted()) return LoopRunning();
    // The free function receives only the context, so the container must be in the work record
    // before it runs.
    context_->Work().fAdapterFirmware = container;
    // The vizmo:: qualification selects the free function, not this member of the same name.
    const FlashResult result = vizmo::UpdateAdapterFirmware(*context_, force);
    context_->Publish();
    return result;
}

FlashResult Worker::UpdateLoggerFirmware(const std::string& identity, const std::string& file,
                                         bool force) {
    if (context_->LoopStarted()) return LoopRunning();
    // With force, the file is flashed directly and the identity is not used. Otherwise the
    // identity answer and the file go to the free UpdateLoggerFirmware with flashing allowed.
    return force ? FlashLoggerFile(*context_, file)
                 : vizmo::UpdateLoggerFirmware(*context_, identity, true, file);
}

}  // namespace vizmo
