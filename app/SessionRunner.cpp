/*
 * Runs one worker thread and relays what it posts to a listener on the caller's thread. Both
 * queues and the worker's error callback call Ring, which sets rung_ under mutex_ and wakes bell_.
 * Run starts the worker once, then repeats three steps: drain, test the end conditions, and wait
 * at most kIdleWait for a ring. Stop ends and destroys the worker before it closes the queues.
 */
#include "app/SessionRunner.h"

#include <utility>

namespace vizmo {

namespace {

using namespace std::chrono_literals;

// Queues of the window's size would do; larger ones let a terminal that is
// slow to draw fall behind for a while without holding the worker up.
constexpr std::size_t kReportSlots = 20000;
constexpr std::size_t kMeasurementSlots = 20000;
// How often a run looks at the stop check and the deadline while nothing
// comes.
constexpr auto kIdleWait = 20ms;
constexpr auto kEndWait = 10000ms;

}  // namespace

SessionRunner::SessionRunner(DataStore& data, Worker::LinkFactory linkFactory, int comPort,
                             const WorkerSettings& settings)
    : bar_(std::make_shared<BoundedQueue<WorkerReport>>(kReportSlots)),
      bct_(std::make_shared<BoundedQueue<Measurement>>(kMeasurementSlots)),
      thr_(std::make_unique<Worker>(data, std::move(linkFactory))) {
    bar_->SetNotify([this] { Ring(); });
    bct_->SetNotify([this] { Ring(); });
    thr_->SetComPort(comPort);
    thr_->SetReportQueue(bar_);
    thr_->SetMeasurementQueue(bct_);
    thr_->SetSettings(settings);
    // The lock is released before Ring, which takes the same non-recursive mutex_; ringing inside
    // the block would deadlock the calling thread.
    thr_->SetOnError([this](const std::string& message) {
        {
            std::lock_guard lock(mutex_);
            errors_.push_back(message);
        }
        Ring();
    });
}

SessionRunner::~SessionRunner() {
    Stop();
}

// rung_ is set under the lock, so a ring that comes between Run's checks and its wait is not lost:
// the wait's predicate sees it at once.
void SessionRunner::Ring() {
    {
        std::lock_guard lock(mutex_);
        rung_ = true;
    }
    bell_.notify_one();
}

SessionRunner::Outcome SessionRunner::Run(SessionListener& listener,
                                          const std::function<bool()>& finished,
                                          const std::function<Clock::time_point()>& deadline) {
    if (!started_) {
        started_ = true;
        thr_->Start();
    }
    for (;;) {
        Drain(listener);
        // These are checked after the drain, so the last batch reaches the listener first.
        // Finished wins over a stop request, which wins over the deadline.
        if (finished()) return Outcome::Finished;
        if (stopAsked_ && stopAsked_()) return Outcome::Interrupted;
        if (Clock::now() >= deadline()) return Outcome::TimedOut;
        std::unique_lock lock(mutex_);
        bell_.wait_for(lock, kIdleWait, [&] { return rung_; });
        rung_ = false;
    }
}

void SessionRunner::DrainMeasurements(SessionListener& listener) {
    bct_->Drain([&](BoundedQueue<Measurement>::Message&& m) { listener.OnMeasurement(m.value); });
}

bool SessionRunner::Drain(SessionListener& listener) {
    // The errors are swapped out under the lock, so the listener runs without mutex_ held.
    std::vector<std::string> errors;
    {
        std::lock_guard lock(mutex_);
        errors.swap(errors_);
    }
    for (const std::string& e : errors) listener.OnWorkerError(e);

    DrainMeasurements(listener);
    const std::size_t handled = bar_->Drain([&](BoundedQueue<WorkerReport>::Message&& m) {
        const WorkerReport& bar = m.value;
        switch (bar.typ) {
            case WorkerReportKind::tProBar:
                listener.OnProgress(bar.pos);
                break;
            case WorkerReportKind::tStatBar:
                listener.OnStatusText(bar.pos, bar.msg);
                break;
            case WorkerReportKind::tBeat:
                break;
            case WorkerReportKind::tLog:
                // Records the worker posted before this report come first.
                DrainMeasurements(listener);
                listener.OnState(bar.devState, bar.msg);
                break;
        }
    });
    return handled > 0 || !errors.empty();
}

void SessionRunner::Stop() {
    // A reset worker marks a finished Stop, so the destructor's later call does nothing.
    if (!thr_) return;
    thr_->SetLoopType(LoopType::ltFin);
    thr_->SetDevState(DeviceState::tTerminated);
    thr_->Terminate();
    thr_->WaitForEnd(kEndWait);
    // The destructor joins the thread before the link goes.
    thr_.reset();
    // The queues are closed only once the worker is gone and can no longer post.
    bar_->Close();
    bct_->Close();
}

}  // namespace vizmo
