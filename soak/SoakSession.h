#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/Enums.h"
#include "soak/SessionDraw.h"

// One soak session: the simulated adapter with the drawn logger, memory and
// faults; the real worker thread running its session loop over the
// simulator's in-process driver until it has handled the logger; then the
// checks of what it left behind against the simulator's memory.

namespace vizmo::soak {

// What a running session has got to, for a watchdog that must say where a
// session hung. Written by the session, read from any thread.
struct SessionProgress {
    std::atomic<DeviceState> step{DeviceState::tInit};  // the session loop's current step
    std::atomic<int> memoryReads{0};
    // The memory reads before the last download's read step began.
    std::atomic<int> readsBeforeDownload{0};
    std::atomic<int> reports{0};
    std::atomic<bool> unplugged{false};
    std::atomic<bool> ending{false};  // the worker is being stopped and joined
    std::string Describe() const;
};

enum class DownloadResult {
    Complete,      // the data file holds the whole memory (from where it was read)
    Interrupted,   // the beginning of it, or nothing
    NothingSaved,  // no data file, as a persisting adapter fault demands
};

struct SessionOutcome {
    DownloadResult result = DownloadResult::Interrupted;
    std::size_t recordsChecked = 0;
    std::size_t recordsExpected = 0;
    // Every fault kind the session met (once per fault).
    std::vector<FaultKind> met;
    // Exceptions that left the worker's loop (it starts over after one).
    std::vector<std::string> loopExceptions;
    // Checks that failed; empty when the session passed.
    std::vector<std::string> failures;
    double seconds = 0;
};

// Runs `draw` with its data files in `folder` (made if missing). The worker
// is joined before this returns.
SessionOutcome RunSession(const SessionDraw& draw, const std::filesystem::path& folder,
                          SessionProgress& progress);

}  // namespace vizmo::soak
