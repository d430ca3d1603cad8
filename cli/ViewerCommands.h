#pragma once

#include "cli/Commands.h"

namespace vizmo::cli {

// "files DIR": the data files of a folder with their summaries.
// "convert DIR": a "conv_" copy of each data file in the configured date
// pattern and decimal separator.
void AddViewerCommands(CommandRegistry& commands);

}  // namespace vizmo::cli
