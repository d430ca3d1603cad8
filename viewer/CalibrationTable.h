#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "protocol/Enums.h"
#include "viewer/Calibration.h"
#include "viewer/CalibrationSoils.h"
#include "viewer/StatisticsTable.h"

namespace vizmo {

inline constexpr const char* kCannotCalibrateMessage = "This device cannot be calibrated";
inline constexpr const char* kCannotCalibrateTitle = "!!!";
inline constexpr const char* kCannotShiftMessage =
    "The curve of this soil never reaches zero, so it cannot be shifted; vol+ stays empty";

// The dry and wet count fields of the calibration view ("Min/raw" and the
// hidden "Max/raw") as the user sees them: texts, read when a soil is chosen.
struct CountFields {
    std::string minRaw = "50";
    std::string maxRaw = "3635";
    // Set when the user enters "Min/raw": a recalculation then leaves both
    // fields as they are. Cleared with the fields when a device type is set.
    bool userEntered = false;

    void Reset() { *this = CountFields(); }
};

// Applies soil `id` of the table to the calibration: its curve, name and zero
// offset, the dry and wet counts of the fields, and the zero crossing.
// Returns false when the soil cannot be shifted (kCannotShiftMessage).
// Throws std::runtime_error "idx: <id> not found" for an unknown id and
// ConvertError when a count field is not an integer (the curve is taken
// already, the counts keep their previous values).
bool SelectSoil(MoistureCalibration& calib, const SoilTable& soils, std::int32_t id,
                const CountFields& fields);

// Only the soil loggers (third and fourth generation) measure a moisture the
// curves are made for; for every other kind the view says
// kCannotCalibrateMessage and recalculates nothing.
bool CanCalibrate(LoggerKind type);

// Smallest and largest moisture count of the rows a recalculation went over.
struct CountRange {
    std::int32_t smallest = 65536;
    std::int32_t largest = 0;
};

// Converts every row in order (serial = the viewer's serial): vol = v_full in
// % (0 when negative), vol+ = v_full_plus in %, or kVolPlusNotCalibrated
// when the soil cannot be shifted. Then, unless the user entered "Min/raw",
// the fields take the smallest and largest count of the rows.
// `progress` (optional) is told each row's position after it is converted.
CountRange RecalculateTable(MoistureCalibration& calib, std::span<TableRow> rows,
                            const std::string& serial, CountFields& fields,
                            const std::function<void(std::size_t)>& progress = {});

// The same over rows the caller builds on request and stores the volumes of:
// `row(i)` gives row i, `store(i, vol, volPlus)` keeps its results.
CountRange RecalculateRows(MoistureCalibration& calib, std::size_t count,
                           const std::function<TableRow(std::size_t)>& row,
                           const std::function<void(std::size_t, double, double)>& store,
                           const std::string& serial, CountFields& fields,
                           const std::function<void(std::size_t)>& progress = {});

}  // namespace vizmo
