/*
 * Runs one piece of work at a time on a thread of its own against a worker whose loop is never
 * started, while the calling thread drains the worker's reports and decides whether to stop it.
 * The queue's notify hook and the end of the work thread both call Ring. Ring wakes the waiting
 * loop at once, so it does not wait out the idle interval. One mutex guards the rung flag and the
 * last error text that the worker's error callback sets. Run joins the thread, drains the last
 * reports and only then rethrows an exception from the work.
 */
#include "app/DirectRunner.h"

#include <atomic>
#include <exception>
#include <thread>
#include <utility>

#include "app/Configuration.h"
#include "app/WorkerSetup.h"

namespace vizmo {

namespace {

using namespace std::chrono_literals;

// Capacity handed to the report queue's constructor.
constexpr std::size_t kReportSlots = 20000;
// How often the stop check and the progress are looked at while the work
// says nothing.
constexpr auto kIdleWait = 20ms;

}  // namespace

DirectRunner::DirectRunner(const Configuration& ini, const DeviceLink& link,
                           const WorkerSettings& settings)
    : bar_(std::make_shared<BoundedQueue<WorkerReport>>(kReportSlots)) {
    ConfigureDataStore(data_, ini, ini.ProgramFolder());
    thr_ = std::make_unique<Worker>(data_, link.factory);
    // The notify hook is set before the queue reaches the worker, so every report the worker
    // queues can wake Run.
    bar_->SetNotify([this] { Ring(); });
    thr_->SetReportQueue(bar_);
    thr_->SetComPort(link.comPort);
    thr_->SetSettings(settings);
    // The callback may run on the work thread while another thread calls LastError, hence the lock
    // on both sides.
    thr_->SetOnError([this](const std::string& message) {
        std::lock_guard lock(mutex_);
        lastError_ = message;
    });
    // Relative logger firmware names are taken where the program's are.
    thr_->SetProgramFolder(ini.ProgramFolder());
}

DirectRunner::~DirectRunner() {
    thr_.reset();
    bar_->Close();
}

std::string DirectRunner::LastError() {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void DirectRunner::Ring() {
    {
        std::lock_guard lock(mutex_);
        // The flag is set under the mutex so that a ring arriving before Run starts waiting is
        // still seen by the wait predicate.
        rung_ = true;
    }
    bell_.notify_one();
}

DirectRunner::Outcome DirectRunner::Run(const std::function<void(Worker&)>& work,
                                        const std::function<void(const WorkerReport&)>& onReport,
                                        Clock::duration stallLimit) {
    std::atomic<bool> finished{false};
    std::exception_ptr failure;
    // The thread captures locals by reference; the join below keeps them alive until it ends.
    std::thread thread([&] {
        try {
            work(*thr_);
        } catch (...) {
            // Written before `finished` is stored and read only after the join.
            failure = std::current_exception();
        }
        finished.store(true);
        Ring();
    });

    Outcome outcome = Outcome::Done;
    Clock::time_point lastMove = Clock::now();
    const auto drain = [&] {
        bar_->Drain([&](BoundedQueue<WorkerReport>::Message&& m) {
            // Only progress reports with a position of 0 or more reset the stall clock; a tProBar
            // report with pos -1 does not.
            if (m.value.typ == WorkerReportKind::tProBar && m.value.pos >= 0)
                lastMove = Clock::now();
            if (onReport) onReport(m.value);
        });
    };
    for (;;) {
        drain();
        if (finished.load()) break;
        // The outcome is decided once: whichever of stop or stall is seen first stays. Example:
        // with a stallLimit of 30 s and the last progress 31 s ago, Outcome::Stalled.
        if (outcome == Outcome::Done) {
            if (stopAsked_ && stopAsked_())
                outcome = Outcome::Interrupted;
            else if (stallLimit > Clock::duration::zero() && Clock::now() - lastMove > stallLimit)
                outcome = Outcome::Stalled;
        }
        // Said again until the work ends: a flash clears the link's stop
        // mark when it begins.
        if (outcome != Outcome::Done) thr_->Terminate();
        std::unique_lock lock(mutex_);
        // Sleeps at most kIdleWait unless rung; clearing rung_ means the next early wake needs a
        // new ring.
        bell_.wait_for(lock, kIdleWait, [&] { return rung_; });
        rung_ = false;
    }
    thread.join();
    // Picks up the reports queued between the last drain and the end of the work.
    drain();
    // The exception replaces the outcome, after every report has been handed to onReport.
    if (failure) std::rethrow_exception(failure);
    return outcome;
}

}  // namespace vizmo
