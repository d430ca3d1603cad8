#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vizmo::soak {

// Ends the program when a session runs past its time: a hung worker, a join
// that never returns or a wait that never ends must not keep a soak run (or
// the CI job running it) waiting for good. On expiry it prints what was
// armed and the status, and exits with code 3 at once, without unwinding.
class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds bound);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // From now on the bound runs; `what` says which session it is, `status`
    // (called on the watchdog's thread, so it must only read atomics) where
    // it has got to.
    void Arm(std::string what, std::function<std::string()> status);
    void Disarm();
    std::chrono::seconds Bound() const { return bound_; }

  private:
    void Watch();

    const std::chrono::seconds bound_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool armed_ = false;
    std::chrono::steady_clock::time_point deadline_;
    std::string what_;
    std::function<std::string()> status_;
    std::thread thread_;
};

}  // namespace vizmo::soak
