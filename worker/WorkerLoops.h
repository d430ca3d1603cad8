#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "worker/WorkerFeatures.h"

// The worker's loops besides the session loop, chosen by LoopType:
//   ltOption    OptionLoop: idles in tCycle and acts when the window moves its
//               state (adapter firmware, the settings chain, logger firmware)
//   ltHumLoop   RunHumidityTestLoop: the humidity test bench, one logger read over and over
//   ltBurnLoop  BurnLoop: prepares NB-IoT loggers one after another (clock,
//               start and stop dates, firmware, announcement)
// Each runs one round on the worker thread and returns when it must end;
// Execute runs it again while LoopType stays.

namespace vizmo {

class WorkerContext;

// Time the loops let pass on purpose, and the humidity test's clock. Tests
// shorten the pauses and bring a clock they can advance.
struct LoopTiming {
    std::chrono::milliseconds cycleIdle{1000};      // option loop waiting in tCycle
    std::chrono::milliseconds adapterRetry{1000};   // option and burn loop, adapter not started
    std::chrono::milliseconds firmwareRetry{1000};  // burn loop, adapter firmware not current
    std::chrono::milliseconds burnFinal{3000};      // burn loop after a finished logger
    std::chrono::milliseconds burnNotNbIot{6000};   // burn loop after "FINISHED!"
    std::chrono::milliseconds humidityTestAfterStart{2000};  // humidity test after an adapter start
    // Shortest time from one humidity-test pass to the next. The window draws
    // the reading every 100 ms; at most two readings per frame keep the bar
    // queue (2000 messages) good for well over half a minute of reports even
    // when the window stops taking them.
    std::chrono::milliseconds humidityTestPass{50};
    // Milliseconds of the humidity test's stopwatch (HumidityTestCount, `seconds`);
    // the steady clock when empty.
    std::function<uint64_t()> tickMs;
};

void OptionLoop(WorkerContext& thr, const LoopTiming& timing);
void RunHumidityTestLoop(WorkerContext& thr, const LoopTiming& timing);
// Clears Stop on entry: the window writes Stop = true before switching to
// this loop and never takes it back, and a stopped loop would wait for good.
void BurnLoop(WorkerContext& thr, const LoopTiming& timing);

// The three loops as Execute calls them.
std::shared_ptr<LoopOps> WorkerLoopOps(LoopTiming timing = {});

// Sleeps up to `duration` while the loop stays in `state`: the window's next
// request is taken at once rather than after the whole pause.
void IdleInState(WorkerContext& thr, DeviceState state, std::chrono::milliseconds duration);

}  // namespace vizmo
