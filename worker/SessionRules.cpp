/*
 * Clock, battery and command-text arithmetic for the session loop and the settings commands; each
 * function works only on its arguments and touches no link or worker state.
 */
#include "worker/SessionRules.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "base/DatePattern.h"
#include "base/NumberFormat.h"
#include "base/Rounding.h"
#include "protocol/DateTimeReply.h"

namespace vizmo {

ClockReading ClockRecordOf(DateTime dt) {
    const DateTimeParts p = DecodeDateTime(dt);
    ClockReading r;
    r.year = static_cast<uint16_t>(p.year);
    r.month = static_cast<uint16_t>(p.month);
    r.day = static_cast<uint16_t>(p.day);
    r.hh = static_cast<uint16_t>(p.hour);
    r.mm = static_cast<uint16_t>(p.minute);
    r.ss = static_cast<uint16_t>(p.second);
    r.timezone = 0;
    r.Result = true;
    return r;
}

int32_t SecondsBetween(const ClockReading& computer, const ClockReading& logger) {
    DateTime c = 0;
    DateTime l = 0;
    if (!TryDateTimeOfReply(computer, c) || !TryDateTimeOfReply(logger, l)) return kClockUnreadable;
    // DateTime counts days, so 86400 turns the difference into seconds; the added 1/60 s lets a
    // whole-second difference that floating point leaves just below a whole number still truncate
    // to it: 2 s gives 2.0167, then 2.
    const double seconds = std::fabs(l - c + 1.0 / 60 / 86400) * 86400;
    if (seconds >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(seconds);
}

uint8_t BatteryEstimate(const MemoryCapacity& capacity, DateTime now) {
    if (capacity.LastAddress > 0x3FFFFF || capacity.FirstEvent < 1) return 0;
    try {
        // Example: a first event 90 days back gives 3 months, 4 after the +1; LastAddress 0x10000
        // gives 8192 records, 0.8192; 2.8192 rounds to 3, so the estimate is 97.
        const int64_t months = Round((now - capacity.FirstEvent) / 30);
        const auto months16 = static_cast<uint16_t>(months + 1);
        const int64_t used = Round(months16 / 2.0 + (capacity.LastAddress >> 3) / 10000.0);
        return static_cast<uint8_t>(100 - used);
    } catch (const std::out_of_range&) {
        return 0;
    }
}

int32_t ZoneHoursFromBias(int32_t biasMinutes) {
    return biasMinutes / -60;
}

std::string ClockCommandText(DateTime utc, int32_t zoneHours, std::string_view timeFormat) {
    std::string text = FormatDateTime(timeFormat, utc);
    if (text.find('+') == std::string::npos)
        text += (zoneHours >= 1 ? "+" : "-") + Format("%.2d", std::abs(zoneHours * 4));
    return text;
}

std::string ModeSetCommand(int32_t meteoIndex) {
    return meteoIndex < 128 ? Format("M=0%d", meteoIndex) : Format("M=%x", meteoIndex);
}

}  // namespace vizmo
