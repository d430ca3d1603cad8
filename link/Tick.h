#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace vizmo {

#ifdef VIZMO_VIRTUAL_TICK
// Fuzz builds only: the link's waits run on a counter that only the pauses
// move, so a frame that never ends costs no real second and a run repeats
// exactly. The program and its tests never define this.
inline std::atomic<uint64_t>& VirtualTickMs() {
    static std::atomic<uint64_t> now{0};
    return now;
}
#endif

// Milliseconds of a monotonic clock; only differences mean anything.
inline uint64_t TickMs() {
#ifdef VIZMO_VIRTUAL_TICK
    return VirtualTickMs().load();
#else
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
#endif
}

// Milliseconds since `start`, a value of TickMs().
inline uint64_t MsSince(uint64_t start) {
    return TickMs() - start;
}

inline void SleepMs(uint64_t ms) {
#ifdef VIZMO_VIRTUAL_TICK
    VirtualTickMs().fetch_add(ms);
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
#endif
}

// Paces the polls of one wait that found nothing. The device answers within
// a few milliseconds when it answers at all, so the first polls are 1 ms
// apart; the longer the wait has lasted, the further apart they get (a fifth
// of the time waited, at most 20 ms). A late answer is still seen within a
// fifth of its delay, and a link waiting for a silent device wakes a few dozen
// times a second instead of a thousand. A pause never runs past the wait's
// time-out, so time-outs keep their length.
class PollPacer {
  public:
    static constexpr uint64_t kMaxPauseMs = 20;

    PollPacer(uint64_t startTick, uint64_t timeoutMs) : start_(startTick), timeout_(timeoutMs) {}

    void Pause() const {
        const uint64_t waited = MsSince(start_);
        uint64_t pause = std::clamp<uint64_t>(waited / 5, 1, kMaxPauseMs);
        // Wake just after the time-out (which counts as passed only when
        // exceeded), not a whole pause later.
        if (waited <= timeout_) pause = std::min(pause, timeout_ - waited + 1);
        SleepMs(pause);
    }

  private:
    uint64_t start_;
    uint64_t timeout_;
};

}  // namespace vizmo
