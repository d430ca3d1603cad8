// The worker's reports to the window: state reports, status texts,
// heartbeats and progress on the bar queue, measurements on the main queue.

#include "worker/Thr.h"

namespace vizmo {

namespace {

// How long a measurement may wait for room on a full main queue.
constexpr std::chrono::milliseconds kMeasurementWait{10000};

}  // namespace

void Thr::PostState(TDevState state, const std::string& text) {
    fLogState.store(state);
    {
        std::lock_guard lock(viewMutex_);
        view_.message = text;
    }
    // The window reads the records when it handles the report: publish first.
    Publish();
    if (LinkTerminated()) return;
    if (auto queue = Queue(fBarQueue)) queue->TryPut(0, TBar{state, TBarType::tLog, 0, text});
}

void Thr::PostMessage(const std::string& text) {
    PostState(fDevState.load(), text);
}

void Thr::PostStatusText(int panel, const std::string& text) {
    if (LinkTerminated()) return;
    if (auto queue = Queue(fBarQueue))
        queue->TryPut(0, TBar{TDevState::tHeartBeat, TBarType::tStatBar, panel, text});
}

void Thr::PostBeat() {
    if (LinkTerminated()) return;
    if (auto queue = Queue(fBarQueue))
        queue->TryPut(0, TBar{TDevState::tHeartBeat, TBarType::tBeat, 0, {}});
}

void Thr::PostProgress(int position) {
    if (LinkTerminated()) return;
    if (auto queue = Queue(fBarQueue))
        queue->TryPut(0, TBar{TDevState::tHeartBeat, TBarType::tProBar, position, {}});
}

void Thr::PostMeasurement(const TMereni& record) {
    if (auto queue = Queue(fBctQueue)) queue->PutWait(0, record, kMeasurementWait);
}

}  // namespace vizmo
