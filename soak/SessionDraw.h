#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "sim/LoggerModel.h"
#include "sim/MemoryScenario.h"

// What one soak session is made of: a logger kind, its memory, the worker's
// reading settings and the faults the simulated adapter and logger show. A
// draw depends only on the run's seed and the session number, so a run given
// the same seed meets the same sessions again.

namespace vizmo::soak {

// The sorts of misbehaviour a session may meet, as the figures count them.
enum class FaultKind {
    Silence,             // no answer to one command
    TimeoutCode,         // the adapter reports a logger time-out once
    Garbage,             // bytes that are no frame before one answer
    CutFrame,            // one answer stops halfway
    DoubledEnd,          // one read ends 7F 7F (status 12)
    DoubledEndPersists,  // every read from some point on ends 7F 7F
    AdapterRestart,      // the adapter asks to be restarted at one read
    PointerMismatch,     // one read's address is off, cut short or garbled
    RestartsAtAddress,   // every read from some point on has a wrong address
    ZeroRegion,          // all-zero records inside the data
    EmptyRegion,         // erased records inside the data
    StuckPointer,        // memory reads stop moving the read pointer
    Unplug,              // the adapter unplugged, and plugged back a little later
};
inline constexpr int kFaultKindCount = 13;
std::string_view FaultKindName(FaultKind kind);

// A fault the simulated adapter is given once the logger has answered
// `afterReads` memory reads ("D", "E", "F"); the next read meets it. A fault
// with `afterReads` 0 is set before the session starts.
struct PlannedFault {
    FaultKind kind = FaultKind::Silence;
    int afterReads = 0;
    std::string text;  // in the simulator's fault syntax
};

enum class UnplugMoment { Never, AfterCalls, AfterBytes };

struct SessionDraw {
    uint64_t seed = 0;
    int session = 0;

    sim::LoggerModel kind = sim::LoggerModel::Soil4;
    sim::MemoryScenario memory;

    // The worker's settings.
    bool safeRead = false;          // "E" reads
    bool showMicro = false;         // dendrometer counts in micrometres
    bool readFromBookmark = false;  // the setting (the logger may ask by itself too)
    bool jumpOverEmpty = false;     // JumpOverFFFF with CheckOverFlow
    std::optional<DateTime> seekDay;
    bool setupTime = true;
    double clockOffsetSeconds = 0;
    // The adapter's answer latency: mostly quicker than the simulator's
    // default, which keeps a run short and varies the timing.
    int latencyMicroseconds = 1000;

    // Faults.
    std::vector<PlannedFault> faults;
    // From this memory read on (1-based; 0: never) reads leave the read
    // pointer where it was, for `stuckReads` reads (0: for good).
    int stuckFromRead = 0;
    int stuckReads = 0;
    UnplugMoment unplug = UnplugMoment::Never;
    int unplugAfter = 0;  // driver calls or bytes read
    int plugBackMs = 0;   // after the unplug was seen

    // Every fault kind drawn, once per fault.
    std::vector<FaultKind> kinds;

    bool Is97() const { return kind == sim::LoggerModel::NbIot; }
    // Where a read from `start` to the end pointer `end` may give up in an
    // erased region: the first erased record it meets of a region with
    // enough of them from there on (a read that starts inside one meets
    // only the rest of it) that runs up to `end`, so that no data follows
    // it. None when it reads through them all or finds data after them.
    std::optional<uint32_t> ReadEndsInErasedMemory(uint32_t start, uint32_t end) const;
    // Whether the NB-IoT download may give up for the stuck read pointer:
    // it stuck for good, or for long enough that the answers other faults
    // spoiled (`spoiled`, next to it at worst) make up the rest of the row.
    bool StuckPointerMayEndNbIotRead(int spoiled) const;
    // One line saying everything drawn.
    std::string Describe() const;
};

// A read that does not jump over empty memory gives up at this many erased
// records in a row; the regions drawn are either this large and more, with
// room for the first of them to come as the last line of the answer before,
// or so small that they are read through record by record.
inline constexpr uint32_t kEmptyPlacesThatEndARead = 34;
inline constexpr uint32_t kLargeEmptyRegion = 40;
// The NB-IoT download checks the read pointer after every read and gives up
// after this many reads in a row that it cannot place.
inline constexpr int kNbIotReadsWithoutProgress = 5;
inline constexpr uint32_t kSmallEmptyRegionMax = 20;

SessionDraw DrawSession(uint64_t seed, int session);

// The address of measurement number `n` of a memory (its own record, not the
// date record before it).
uint32_t AddressOfMeasurement(const sim::MemoryScenario& memory, int64_t n);

}  // namespace vizmo::soak
