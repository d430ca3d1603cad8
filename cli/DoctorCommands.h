#pragma once

#include "cli/Commands.h"

namespace vizmo::cli {

// "doctor": what stands between this machine and the adapter: the driver
// check's state, the transports that are there (D2XX library, serial ports),
// device paths and permissions, and what to do next.
// "simulate --pty [SCENARIO]": the device simulator on a pseudo-terminal,
// served until interrupted; other programs reach it with "--port PATH".
void AddDoctorCommands(CommandRegistry& commands);

}  // namespace vizmo::cli
