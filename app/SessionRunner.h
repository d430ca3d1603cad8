#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/BoundedQueue.h"
#include "worker/Worker.h"

namespace vizmo {

// What the worker reports, handed on by SessionRunner on the thread that
// runs it, in the order the worker posted it: a measurement posted before a
// state report is handed on before that report.
class SessionListener {
  public:
    virtual ~SessionListener() = default;
    virtual void OnState(DeviceState state, const std::string& text) = 0;
    // A position, or the negated maximum of the positions to come.
    virtual void OnProgress(int position) { (void)position; }
    virtual void OnStatusText(int panel, const std::string& text) {
        (void)panel;
        (void)text;
    }
    virtual void OnMeasurement(const Measurement& record) { (void)record; }
    // The worker's error callback ("Adapter not found", ...).
    virtual void OnWorkerError(const std::string& message) { (void)message; }
};

// Runs the worker for a front end: owns its queues, starts it, and drains
// the report queue and the main queue on the calling thread, handing every
// message to a listener. The worker itself hands each record it decodes to
// the data store; the main queue carries copies for display, so a listener
// must never add them to the store a second time.
class SessionRunner {
  public:
    enum class Outcome { Finished, TimedOut, Interrupted };
    using Clock = std::chrono::steady_clock;

    // The worker is made over `data` with `linkFactory` and port `comPort`,
    // takes `settings`, and is not started yet.
    SessionRunner(DataStore& data, Worker::LinkFactory linkFactory, int comPort,
                  const WorkerSettings& settings);
    // Stops the worker if Stop has not.
    ~SessionRunner();
    SessionRunner(const SessionRunner&) = delete;
    SessionRunner& operator=(const SessionRunner&) = delete;

    // For what must be set before the start (pacing, step observer) and for
    // reading the published records while handling a report.
    Worker& TheWorker() { return *thr_; }

    // What Run asks, between batches, whether the user wants to stop (the
    // command line's signals, say); none by default.
    void SetStopCheck(std::function<bool()> stopAsked) { stopAsked_ = std::move(stopAsked); }

    // Starts the worker on the first call, then hands reports on until
    // `finished()` holds (checked after each batch), `deadline()` has passed,
    // or the stop check says so.
    Outcome Run(SessionListener& listener, const std::function<bool()>& finished,
                const std::function<Clock::time_point()>& deadline);

    // Ends the worker's loop, terminates it and waits for its thread.
    // Reports still queued are dropped.
    void Stop();

  private:
    // Hands on what the queues hold; returns whether anything was there.
    bool Drain(SessionListener& listener);
    void DrainMeasurements(SessionListener& listener);
    void Ring();

    std::shared_ptr<BoundedQueue<WorkerReport>> bar_;
    std::shared_ptr<BoundedQueue<Measurement>> bct_;
    std::unique_ptr<Worker> thr_;
    bool started_ = false;
    std::function<bool()> stopAsked_;

    std::mutex mutex_;
    std::condition_variable bell_;
    bool rung_ = false;
    std::vector<std::string> errors_;
};

}  // namespace vizmo
