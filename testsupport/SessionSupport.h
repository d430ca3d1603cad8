#pragma once

// What the worker tests and the soak share, both of which run whole device
// sessions against the simulator. Free of GoogleTest, so the soak runs
// without it.

#include <string>
#include <string_view>
#include <vector>

#include "sim/MemoryTruth.h"
#include "worker/WorkerContext.h"

namespace vizmo::testing {

// Pauses that only pace the loops, cut down so a session takes a moment.
WorkerPacing FastPacing();

// The lines a correct download of `records` writes, dates in `datePattern`
// (a record without a usable year gives an empty line, as the program
// writes it).
std::vector<std::string> ExpectedDataLines(const std::vector<sim::ExpectedRecord>& records,
                                           std::string_view datePattern);

}  // namespace vizmo::testing
