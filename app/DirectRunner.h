#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/DeviceLink.h"
#include "base/BoundedQueue.h"
#include "store/DataStore.h"
#include "worker/Worker.h"

namespace vizmo {

class Configuration;

// A worker whose loop is never started, for the handle's direct operations
// (flashing): each piece of work runs on a thread of its own, one at a
// time, so the link has a single user as it has in the loops, while the
// calling thread takes what the worker reports and watches for a stop.
class DirectRunner {
  public:
    enum class Outcome { Done, Stalled, Interrupted };
    using Clock = std::chrono::steady_clock;

    // A data store configured from `ini` (files go to the program folder),
    // and a worker over `link` with `settings`.
    DirectRunner(const Configuration& ini, const DeviceLink& link, const WorkerSettings& settings);
    // The worker goes (and with it the link) before the queue closes.
    ~DirectRunner();
    DirectRunner(const DirectRunner&) = delete;
    DirectRunner& operator=(const DirectRunner&) = delete;

    Worker& TheWorker() { return *thr_; }

    // What Run asks, while the work runs, whether the user wants to stop.
    void SetStopCheck(std::function<bool()> stopAsked) { stopAsked_ = std::move(stopAsked); }

    // What the worker told through its error callback last ("Adapter not
    // found").
    std::string LastError();

    // Runs `work` on a thread of its own and hands every report of the
    // worker to `onReport` here until the work ends. The stop check stops
    // the work (Interrupted); so does, with a `stallLimit`, progress that
    // stands still that long (Stalled). An exception of `work` comes out
    // here.
    Outcome Run(const std::function<void(Worker&)>& work,
                const std::function<void(const WorkerReport&)>& onReport,
                Clock::duration stallLimit = Clock::duration::zero());

  private:
    void Ring();

    DataStore data_;
    std::shared_ptr<BoundedQueue<WorkerReport>> bar_;
    std::unique_ptr<Worker> thr_;
    std::function<bool()> stopAsked_;
    std::mutex mutex_;
    std::condition_variable bell_;
    bool rung_ = false;
    std::string lastError_;
};

}  // namespace vizmo
