/*
 * Runs a Worker on its own thread and hands what it posts to a SessionListener on the calling
 * thread. The worker puts reports and measurements into two bounded queues and errors into a list
 * guarded by mutex_. Each of these rings bell_, so Run wakes at once instead of after the idle
 * wait. Run starts the worker on its first call, then loops: drain, check the caller's end
 * condition, the stop signals and the deadline, then wait. Stop, also called by the destructor,
 * ends the worker and then closes both queues.
 */
#include "cli/SessionRunner.h"

#include <atomic>
#include <csignal>
#include <utility>

namespace vizmo::cli {

namespace {

using namespace std::chrono_literals;

// Queues of the window's size would do; larger ones let a terminal that is
// slow to draw fall behind for a while without holding the worker up.
constexpr std::size_t kReportSlots = 20000;
constexpr std::size_t kMeasurementSlots = 20000;
// How often a run looks at the signals and the deadline while nothing comes.
constexpr auto kIdleWait = 20ms;
// The longest Stop waits in WaitForEnd before the worker object is destroyed.
constexpr auto kEndWait = 10000ms;

// The handler only raises signalCount; signalsTaken is the count at the last Take, so a difference
// means a signal not yet taken.
std::atomic<int> signalCount{0};
std::atomic<int> signalsTaken{0};
// A signal handler may touch only lock-free atomics, so the build fails where int atomics need a
// lock.
static_assert(std::atomic<int>::is_always_lock_free, "counted from a signal handler");

extern "C" void CountSignal(int) {
    signalCount.fetch_add(1);
}

#ifndef _WIN32
struct sigaction previousInt {};
struct sigaction previousTerm {};
#else
void (*previousInt)(int) = nullptr;
void (*previousTerm)(int) = nullptr;
#endif

}  // namespace

// Storing the current count as taken first means signals that came before this object are never
// reported by Take.
StopSignals::StopSignals() {
    signalsTaken.store(signalCount.load());
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait the signal interrupts ends early, which is
    // what a stop wants.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
#else
    previousInt = std::signal(SIGINT, CountSignal);
    previousTerm = std::signal(SIGTERM, CountSignal);
#endif
}

StopSignals::~StopSignals() {
#ifndef _WIN32
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
#else
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
#endif
}

// Swaps in the current count and compares it with the old one. With taken 2 and count 4 it returns
// true and taken becomes 4; a second call with no new signal returns false. Several signals
// between calls give one true.
bool StopSignals::Take() {
    const int count = signalCount.load();
    return signalsTaken.exchange(count) != count;
}

// The queues and the error callback all ring through `this`, and the worker is the one that calls
// them; Stop destroys the worker before the runner goes.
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

// rung_ is set under the lock before notifying. A ring that comes while Run is draining is
// therefore not lost: the wait predicate sees rung_ and returns at once.
void SessionRunner::Ring() {
    {
        std::lock_guard lock(mutex_);
        rung_ = true;
    }
    bell_.notify_one();
}

// The worker is started only on the first call, so Run can be called again with another end
// condition to go on with the same session. Draining comes before `finished` so the listener has
// seen everything posted before the condition is judged.
SessionRunner::Outcome SessionRunner::Run(SessionListener& listener,
                                          const std::function<bool()>& finished,
                                          const std::function<Clock::time_point()>& deadline) {
    if (!started_) {
        started_ = true;
        thr_->Start();
    }
    for (;;) {
        Drain(listener);
        if (finished()) return Outcome::Finished;
        if (StopSignals::Take()) return Outcome::Interrupted;
        if (Clock::now() >= deadline()) return Outcome::TimedOut;
        std::unique_lock lock(mutex_);
        // Returns on a ring or after kIdleWait; rung_ is cleared afterwards so the next pass waits
        // again.
        bell_.wait_for(lock, kIdleWait, [&] { return rung_; });
        rung_ = false;
    }
}

void SessionRunner::DrainMeasurements(SessionListener& listener) {
    bct_->Drain([&](BoundedQueue<Measurement>::Message&& m) { listener.OnMeasurement(m.value); });
}

// Errors are swapped out under the lock and reported without it, so the worker can append more
// while the listener handles them. Returns whether anything at all was handled.
bool SessionRunner::Drain(SessionListener& listener) {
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
            // A beat carries nothing for the listener; it only wakes the loop.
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

// A second call does nothing, because the worker has already been reset. The worker is told to
// finish and terminated, then waited for. The queues are closed only after it is gone.
void SessionRunner::Stop() {
    if (!thr_) return;
    thr_->SetLoopType(LoopType::ltFin);
    thr_->SetDevState(DeviceState::tTerminated);
    thr_->Terminate();
    thr_->WaitForEnd(kEndWait);
    // The destructor joins the thread before the link goes.
    thr_.reset();
    bar_->Close();
    bct_->Close();
}

}  // namespace vizmo::cli
