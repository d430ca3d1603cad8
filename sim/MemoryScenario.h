#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "sim/MemoryImage.h"
#include "sim/MemoryRecord.h"

namespace vizmo::sim {

// Records [address, address + 8 * records) forced to one byte pattern.
struct MemoryRegion {
    uint32_t address = 0;
    uint32_t records = 1;
};

// From measurement number `atRecord` (0-based) on, the logger's clock runs in
// another zone (quarter hours).
struct ZoneChange {
    uint32_t atRecord = 0;
    int zoneQuarters = 0;
};

// Before measurement number `atRecord` (0-based) the logger stopped
// measuring for `minutes` (its clock ran on); a stop across midnights leaves
// days without records.
struct MeasuringPause {
    uint32_t atRecord = 0;
    uint32_t minutes = 0;
};

// A daily sine with a trend: value = mean + amplitude * sin(day phase) +
// trend * days since the start. The sine peaks at 15:00 logger time.
struct Curve {
    double mean = 0;
    double amplitude = 0;
    double trendPerDay = 0;
};

// What the measurements of a memory look like.
enum class MeasurementStyle { Soil, TempOnly, Adc };

// A logger memory described by what was measured. The layout, in address
// order from `startAddress`: a date record before the first measurement, and
// again whenever the logger's date differs from the last date record's (a
// midnight or a zone change moved it), at every zone change, and before every
// `dateEvery`-th measurement; each measurement; after it `vadlecBurst`
// Vadlec samples 10 s apart; after every `diagnosticEvery`-th measurement a
// diagnostic record. Everything is a function of the measurement number, so
// the same scenario always gives the same bytes.
struct MemoryScenario {
    DateTime start = EncodeDateTime(2024, 3, 1, 8, 0, 0);  // first measurement, logger time
    int zoneQuarters = 4;                                  // zone at the start
    int intervalMinutes = 15;
    uint32_t records = 0;  // measurements
    // Keep writing until the memory is full (the end pointer reaches the top
    // record, which stays erased); `records` is then ignored.
    bool fill = false;
    uint32_t startAddress = 0;
    MeasurementStyle style = MeasurementStyle::Soil;
    uint32_t dateEvery = 0;        // 0: no extra date records
    uint32_t diagnosticEvery = 0;  // 0: no diagnostic records
    int diagnosticCode = 0x20EC;   // 20EA..20EE
    uint32_t vadlecBurst = 0;      // 0..5 samples after each measurement
    int status = 1;                // status digit of the measurements (0..7)

    Curve temperature{12.0, 6.0, 0.05};  // t1 in degrees; t2, t3 deeper and calmer
    Curve moisture{2500, 300, -1.5};     // counts
    Curve converter{0x0A57, 40, 2.0};    // dendrometer counts
    double noise = 1.0;  // scale of a small deterministic jitter on every value (0: none)

    std::vector<ZoneChange> zoneChanges;
    std::vector<MeasuringPause> pauses;
    std::vector<MemoryRegion> zeros;   // all bytes 0x00
    std::vector<MemoryRegion> erased;  // all bytes 0xFF

    // Pointers; the end pointer defaults to the first address after the records.
    std::optional<uint32_t> endPointer;
    uint32_t bookmark = 0;
    bool readFromBookmark = false;

    // How the logger answers reads: chunk records per "D" answer, records one
    // "F" looks through for a date record. One record per "F" is the slowest
    // walk a seek has to cope with.
    uint32_t chunksPerRead = 20;
    uint32_t findWindow = 1;
};

// One record of the layout. `measurement` is the measurement number the
// record belongs to (-1 before the first one); `loggerTime` is when the logger
// wrote it, on its own clock.
struct PlannedRecord {
    uint32_t address = 0;
    MemoryRecord record;
    int64_t measurement = -1;
    DateTime loggerTime = 0;
};

// Calls `visit` for every record of the layout in address order, zero and
// erased regions already applied; stops early when `visit` returns false.
void ForEachPlannedRecord(const MemoryScenario& scenario,
                          const std::function<bool(const PlannedRecord&)>& visit);

// The first address after the layout's records.
uint32_t NaturalEndPointer(const MemoryScenario& scenario);
uint32_t EndPointerOf(const MemoryScenario& scenario);

// Erases `memory`, writes the layout and the regions (also those outside the
// layout), and sets the end pointer, the bookmark and its flag; the read
// pointer goes to 0.
void BuildMemory(MemoryImage& memory, const MemoryScenario& scenario);

// Scenario keys for the memory (see sim/README.md): "memory-start",
// "memory-zone", "memory-interval", "memory-records", "memory-fill",
// "memory-start-address", "memory-style", "memory-date-every",
// "memory-diagnostic-every", "memory-diagnostic-code", "memory-vadlec-burst",
// "memory-status", "memory-temperature", "memory-moisture", "memory-adc", "memory-noise",
// "memory-zone-change", "memory-pause", "memory-zeros", "memory-erased", "memory-clear-regions",
// "memory-chunks", "memory-find-window", and the pointers "end-pointer",
// "bookmark", "read-from-bookmark". Returns nullopt for a key that is none of
// these, an empty text on success, otherwise what is wrong with the value.
std::optional<std::string> ApplyMemorySetting(MemoryScenario& scenario, std::string_view key,
                                              std::string_view value);

}  // namespace vizmo::sim
