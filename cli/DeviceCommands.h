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
// Both take the global --port, --sim[=SCENARIO] and --sim-if-absent.
// Exit codes: 0 done, 1 no adapter, no logger or a failed download, 2 wrong
// usage, 130 stopped by SIGINT or SIGTERM (after a clean stop; a download
// keeps what it read).
void AddDeviceCommands(CommandRegistry& commands);

}  // namespace vizmo::cli
