// The dispatcher of the option, humidity test and burn loops, and what they
// share.

#include "worker/WorkerLoops.h"

#include <algorithm>
#include <utility>

#include "worker/WorkerContext.h"

namespace vizmo {

namespace {

// The longest a paused loop waits before looking at its state again.
constexpr std::chrono::milliseconds kStateLook{5};

// Sends each loop type to its loop function, and every loop gets the same stored LoopTiming.
class WorkerLoops final : public LoopOps {
  public:
    explicit WorkerLoops(LoopTiming timing) : timing_(std::move(timing)) {}

    // True means one round ran and returned. Types other than the three loops return false, so the
    // caller reports no such loop.
    bool RunLoop(WorkerContext& thr, LoopType loop) override {
        switch (loop) {
            case LoopType::ltOption:
                OptionLoop(thr, timing_);
                return true;
            case LoopType::ltHumLoop:
                RunHumidityTestLoop(thr, timing_);
                return true;
            case LoopType::ltBurnLoop:
                BurnLoop(thr, timing_);
                return true;
            default:
                return false;
        }
    }

  private:
    LoopTiming timing_;
};

}  // namespace

// The observer is copied under configMutex_ and called after the lock is released, so a slow
// observer never holds the mutex.
void WorkerContext::ObserveStep(DeviceState step) {
    StepObserver observer;
    {
        std::lock_guard lock(configMutex_);
        observer = stepObserver_;
    }
    if (observer) observer(step);
}

// Returns when the worker is terminated, when the state leaves `state`, or when the time is up.
// Sleeps in steps of at most kStateLook; for example, 12 ms becomes pauses of 5, 5 and 2 ms.
void IdleInState(WorkerContext& thr, DeviceState state, std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (!thr.Terminated() && thr.DevState() == state) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        thr.Pause(std::min(left, kStateLook));
    }
}

std::shared_ptr<LoopOps> WorkerLoopOps(LoopTiming timing) {
    return std::make_shared<WorkerLoops>(std::move(timing));
}

}  // namespace vizmo
