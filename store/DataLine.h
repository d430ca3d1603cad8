#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/Records.h"

namespace vizmo {

// The line of the CSV data file for one measurement, and the checks a record
// gets before it is written. DataStore::MeasurementToLine strings these together with
// the module's settings.

// True for the years a data line is written for (2001-2099); other records
// give an empty line.
bool IsDataLineYear(int year);

// Makes the time fields of a record fit for writing, in place:
// - an hour, minute or second above 60 is ANDed with 60, a month above 12
//   with 12, a day above 31 with 60; any such repair sets ErFlag 1 (otherwise
//   ErFlag keeps its value);
// - a dateTime below 1.0 is rebuilt from the fields; when they are no valid
//   date-time the date at midnight is used (ErFlag 33), when the date is not
//   valid either dateTime becomes 0 (ErFlag 34).
// Records are repaired and flagged rather than dropped: a scientist would
// rather see a suspicious line than a gap.
void RepairMeasurementTime(Measurement& m);

// "<index>;<date-time>;<gtm>;<t1>;<t2>;<t3>;<hum>;<mvs>;<ErFlag>;" with the
// date-time in `datePattern` and the temperatures in the shortest general
// form with `decimalSeparator`.
std::string FormatMeasurementLine(const Measurement& m, std::size_t lineIndex,
                                  std::string_view datePattern, char decimalSeparator);

}  // namespace vizmo
