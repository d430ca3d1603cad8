#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/DateTime.h"
#include "protocol/DiagnosticChunk.h"
#include "protocol/Records.h"

// Rows of the data store's two tables. Field widths follow the table
// definitions the viewer and the diagnostics grid were designed around: 16-bit
// fields keep only 16 bits and fixed-width texts are cut to their width.

namespace vizmo {

// Display pattern of the vol and volPlus columns.
inline constexpr const char* kVolDisplayFormat = "#.##;(,#.##);0";

// One measurement of the loaded or downloaded file (the measurement table).
struct MeasurementRow {
    std::int32_t pkey = 0;
    std::int32_t idx = 0;
    std::int16_t hh = 0;
    std::int16_t mm = 0;
    std::int16_t ss = 0;
    std::int16_t year = 0;
    std::int16_t month = 0;
    std::int16_t day = 0;
    std::int16_t gtm = 0;
    DateTime datetime = 0;
    std::int32_t dayNumber = 0;  // datetime rounded to the nearest day, halves to even
    std::string adapter;         // at most 10 characters
    std::int16_t fw = 0;
    std::int16_t sub = 0;
    std::int16_t hw = 0;
    std::int16_t Mode = 0;
    std::int16_t ErrFlag = 0;
    std::int32_t hum = 0;
    double t1 = 0;
    double t2 = 0;
    double t3 = 0;
    std::int16_t mvs = 0;
    std::optional<std::string> Serial;  // at most 8 characters; unset for a blank serial
    bool blocked = false;
    std::uint8_t Battery = 0;
    std::int32_t CapUsed = 0;
    std::int32_t CapBook = 0;
    std::int32_t hum40 = 0;
    double vol = 0;      // volumetric moisture, %
    double volPlus = 0;  // volumetric moisture with the zero shift, %
};

// The row a measurement record fills (pkey is left for the table).
MeasurementRow MeasurementRowFrom(const Measurement& m);

}  // namespace vizmo
