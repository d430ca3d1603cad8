#pragma once

#include "cli/Commands.h"

namespace vizmo::cli {

// "stats FILE --slices N [--out FILE]": averages and medians of a data file
// in time slices, written in the averaged export format.
// "calibrate FILE --soil NAME [--dry COUNT] [--out FILE]": the file's table
// with volumetric moisture, written in the plain export format.
// "--out -" writes either to standard output, and the report to standard
// error.
void AddAnalysisCommands(CommandRegistry& commands);

}  // namespace vizmo::cli
