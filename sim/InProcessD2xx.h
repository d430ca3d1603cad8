#pragma once

#include "link/D2xxApi.h"

namespace vizmo::sim {

// A driver function table whose every entry acts on TheBus(): hand it to the
// link in place of the bound driver library. All twenty entries are filled.
d2xx::Api InProcessD2xxApi();

}  // namespace vizmo::sim
