#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/Enums.h"
#include "viewer/Calibration.h"
#include "viewer/CalibrationSoils.h"
#include "viewer/CalibrationTable.h"
#include "viewer/MeasurementTable.h"

namespace vizmo {

// What choosing a soil on the calibration tab comes to. The view shows
// `message` in a box (kCannotCalibrateMessage with kCannotCalibrateTitle, or
// why the choice failed) and `note` in its status line, and recalculates the
// table only when `recalculate` is set.
struct SoilChoice {
    bool recalculate = false;
    // The choice failed (unknown soil, "Min/raw" or "Max/raw" not a whole
    // number): the table keeps its volumes.
    bool failed = false;
    std::string message;
    std::string note;
};

// Applies soil `id` to the calibration with the count fields' dry count, as
// the tab does when it is shown (`byUser` false: the soil is applied, nothing
// is recalculated) and when the user picks a soil or clicks "Calibrate"
// (`byUser` true). Only the soil loggers can be calibrated; for any other
// kind the choice says kCannotCalibrateMessage. Never throws.
SoilChoice ChooseSoil(MoistureCalibration& calib, const SoilTable& soils, std::int32_t id,
                      const CountFields& fields, LoggerKind kind, bool byUser);

// The soil table filled again from the soil file (see load_inter). Empty
// when it loaded cleanly, else a message naming the file and the line; the
// soils read before a bad line stay in the table.
std::string ReloadSoils(SoilTable& soils, const std::filesystem::path& soilFile);

// A recalculation of the table's volumes that runs away from the window's
// thread. It works from a copy of the table's counts and converts them with
// its own calibration set to the same soil and dry count, so neither the
// table nor the program-wide calibration is touched while it runs.
struct VolumeJob {
    SoilRow soil;
    double dryCount = 50;
    std::string serial;
    std::vector<std::int32_t> counts;  // the table's counts, in source order
    std::uint64_t tableGeneration = 0;
};

struct VolumeResult {
    std::vector<double> vol;  // % per row, in source order
    std::vector<double> volPlus;
    CountRange range;
    bool complete = false;  // false when cancelled
};

// Takes what the job needs from the table, on the table's thread.
VolumeJob MakeVolumeJob(const MeasurementTable& table, const SoilRow& soil, double dryCount,
                        std::string serial);

// Converts every count as the table's own recalculation does. `progress`
// (optional) is told how many rows are done now and then; `cancel` is read
// between blocks of rows.
VolumeResult RunVolumeJob(const VolumeJob& job, const std::atomic<bool>& cancel,
                          const std::function<void(std::size_t)>& progress = {});

// Back on the table's thread: stores the volumes when the table still holds
// the rows the job read, and, unless the user entered "Min/raw" (now), sets
// the count fields to the smallest and largest count. False when the rows
// changed meanwhile or the job was cancelled; nothing is changed then.
bool ApplyVolumes(MeasurementTable& table, CountFields& fields, const VolumeJob& job,
                  const VolumeResult& result);

}  // namespace vizmo
