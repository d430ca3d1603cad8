#pragma once

#include "cli/Commands.h"

namespace vizmo::cli {

// The commands that change one setting of the first logger the adapter
// finds, through the session loop with everything else switched off:
//   set-clock [--zone HOURS]   the clock from the computer's UTC clock, with
//                              the zone given (or the configured one, or the
//                              computer's); prints the difference before
//                              and after
//   set-mode NAME [--off]      the measuring mode; --off keeps it named but
//                              stops measuring
//   set-led on|off
//   set-bookmark               the bookmark to the end of the memory
// Each takes --wait SECONDS and --verbose like info, and the global
// transport options. Exit codes as info's, and 5 when the logger does not
// take the change.
void AddLoggerCommands(CommandRegistry& commands);

}  // namespace vizmo::cli
