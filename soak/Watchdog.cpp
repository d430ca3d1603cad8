/*
 * Runs one background thread that sleeps until armed, then until the armed deadline. Arm, Disarm
 * and the destructor change the shared state under the mutex and wake the thread. If the deadline
 * passes while still armed, it prints the armed text and status, then ends the process with code
 * 3.
 */
#include "soak/Watchdog.h"

#include <cstdio>
#include <cstdlib>

namespace vizmo::soak {

Watchdog::Watchdog(std::chrono::seconds bound) : bound_(bound) {
    // thread_ is declared after every field Watch reads, so all of them are constructed before the
    // thread starts.
    thread_ = std::thread([this] { Watch(); });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Watchdog::Arm(std::string what, std::function<std::string()> status) {
    {
        std::lock_guard lock(mutex_);
        armed_ = true;
        // Each Arm restarts the full bound from now: a 60 s bound gives a deadline 60 s after this
        // call.
        deadline_ = std::chrono::steady_clock::now() + bound_;
        what_ = std::move(what);
        status_ = std::move(status);
    }
    wake_.notify_all();
}

void Watchdog::Disarm() {
    {
        std::lock_guard lock(mutex_);
        armed_ = false;
    }
    wake_.notify_all();
}

void Watchdog::Watch() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_) return;
        if (!armed_) {
            wake_.wait(lock);
            continue;
        }
        // The state is checked again after every wake, so a spurious wake, a disarm or a re-arm
        // with a later deadline is seen before the watchdog fires.
        if (std::chrono::steady_clock::now() < deadline_) {
            wake_.wait_until(lock, deadline_);
            continue;
        }
        const std::string status = status_ ? status_() : std::string();
        std::fprintf(stderr,
                     "\nvizmo_soak: WATCHDOG: a session did not finish within %lld s; stopping.\n"
                     "  %s\n  at: %s\n",
                     static_cast<long long>(bound_.count()), what_.c_str(), status.c_str());
        std::fflush(stderr);
        std::fflush(stdout);
        // _Exit runs no destructors, so a hung join elsewhere cannot hold the exit up.
        std::_Exit(3);
    }
}

}  // namespace vizmo::soak
