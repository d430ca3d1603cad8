#pragma once

#include "cli/Commands.h"

namespace vizmo::cli {

// "info": starts the worker on the configured link with reading switched
// off, waits for the first logger and prints what the session learnt of the
// adapter and the logger, changing nothing on either.
// "download": the same session with reading on and the configuration's
// options: reads the first logger's memory (or N loggers, or every logger
// until interrupted) into data files and prints their paths and record
// counts.
// "watch": the session loop as the configuration has it (read, clock, mode,
// LED, bookmark), for every logger put on the adapter until interrupted; a
// line per logger and per data file.
// All take the global transport options (--d2xx, --com, --port, --sim,
// --sim-if-absent); download and watch also --out.
// Exit codes (ExitCode): 0 done, 1 a failed or incomplete download, 2 wrong
// usage, 3 no adapter, 4 no logger, 5 the logger or the adapter refused or
// answered wrongly, 130 stopped by SIGINT or SIGTERM (after a clean stop; a
// download keeps what it read).
void AddDeviceCommands(CommandRegistry& commands);

}  // namespace vizmo::cli
