#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/DateTime.h"
#include "protocol/Records.h"

// The arithmetic and command texts of the session loop and the settings
// commands, free of any link so they can be checked on their own.

namespace vizmo {

// The result of SecondsBetween when a clock does not form a date-time.
inline constexpr int32_t kClockUnreadable = -1;

// A date-time as the clock record the logger answers would give (zone 0).
ClockReading ClockRecordOf(DateTime dt);

// Whole seconds between the computer's and the logger's clock (both UTC),
// counted from |logger - computer + 1/60 s|. A clock that does not read gives
// kClockUnreadable; a difference too large for 32 bits saturates. So a clock
// days off is as far out of range as it really is.
int32_t SecondsBetween(const ClockReading& computer, const ClockReading& logger);

// Estimated battery percentage from the age of the first record and the
// memory used: 100 - round((months + 1) / 2 + records / 10000), as a byte;
// 0 for an empty or implausible scan.
uint8_t BatteryEstimate(const MemoryCapacity& capacity, DateTime now);

// Whole hours of the computer's zone from its bias in minutes (UTC+1: -60
// gives 1).
int32_t ZoneHoursFromBias(int32_t biasMinutes);

// The text after "C=": the UTC time in `timeFormat`, then, unless the
// format already wrote a "+", the zone's sign ("+" for 1 and above, else "-")
// and the zone in quarter hours as at least two digits.
std::string ClockCommandText(DateTime utc, int32_t zoneHours, std::string_view timeFormat);

// "M=0%d" below 128, else "M=%x": M=01, M=08, M=81.
std::string ModeSetCommand(int32_t meteoIndex);

}  // namespace vizmo
