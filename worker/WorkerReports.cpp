// The worker's reports to the window: state reports, status texts,
// heartbeats and progress on the bar queue, measurements on the main queue.

#include "worker/WorkerContext.h"

namespace vizmo {

namespace {

// How long a measurement may wait for room on a full main queue.
constexpr std::chrono::milliseconds kMeasurementWait{10000};

}  // namespace

void WorkerContext::PostState(DeviceState state, const std::string& text) {
    fLogState.store(state);
    {
        std::lock_guard lock(viewMutex_);
        view_.message = text;
    }
    // The window reads the records when it handles the report: publish first.
    Publish();
    if (LinkTerminated()) return;
    if (auto queue = Queue(fReportQueue))
        queue->TryPut(0, WorkerReport{state, WorkerReportKind::tLog, 0, text});
}

void WorkerContext::PostMessage(const std::string& text) {
    PostState(fDevState.load(), text);
}

void WorkerContext::PostStatusText(int panel, const std::string& text) {
    if (LinkTerminated()) return;
    if (auto queue = Queue(fReportQueue))
        queue->TryPut(
            0, WorkerReport{DeviceState::tHeartBeat, WorkerReportKind::tStatBar, panel, text});
}

void WorkerContext::PostBeat() {
    if (LinkTerminated()) return;
    if (auto queue = Queue(fReportQueue))
        queue->TryPut(0, WorkerReport{DeviceState::tHeartBeat, WorkerReportKind::tBeat, 0, {}});
}

void WorkerContext::PostProgress(int position) {
    if (LinkTerminated()) return;
    if (auto queue = Queue(fReportQueue))
        queue->TryPut(
            0, WorkerReport{DeviceState::tHeartBeat, WorkerReportKind::tProBar, position, {}});
}

void WorkerContext::PostMeasurement(const Measurement& record) {
    if (auto queue = Queue(fMeasurementQueue)) queue->PutWait(0, record, kMeasurementWait);
}

}  // namespace vizmo
