#pragma once

#include <string_view>

#include "base/DateTime.h"
#include "protocol/Records.h"

// The logger clock text: "C=2024/03/17,08:05:09+04", also carried by the
// date records of a memory read ("...;D;2024/03/17,08:05:09+04") and by the
// answer to a clock set.

namespace vizmo {

// Takes a clock text apart by fixed positions after the first `separator`
// (p): year p+1..p+4, month p+6..p+7, day p+9..p+10, hour p+12..p+13, minute
// p+15..p+16, second p+18..p+19, zone sign at p+20 and zone p+21..p+22 in
// quarter hours. The characters between the fields are never looked at, so
// "2024-03-17 08:05:09+04" reads the same.
//
// Never throws. A field that is not a decimal number is stored as 0 (the zone
// as -99, before its sign is applied), Result becomes false and Msg names the
// field with the whole answer; with several bad fields Msg keeps the last one.
// A second above 80 is stored as 0. Without the separator the record stays
// empty and Result is true. Rep is left empty: callers that keep the raw
// answer fill it themselves.
ClockReading ParseDateTimeReply(std::string_view answer, std::string_view separator = "=");

// The taken-apart clock as a date-time; false when the parts do not form one
// (30 February, hour 24, second 60 and above, year 0 ...).
bool TryDateTimeOfReply(const ClockReading& reply, DateTime& out);

}  // namespace vizmo
