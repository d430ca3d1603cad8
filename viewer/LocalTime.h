#pragma once

#include "base/DateTime.h"

namespace vizmo {

// The local wall-clock time of a UTC date-time, by the zone rules in force
// on that date (so a summer date gets the summer offset even in winter).
// False, with `out` untouched, when the system cannot convert the date.
bool TryUtcToLocal(DateTime utc, DateTime& out);

}  // namespace vizmo
