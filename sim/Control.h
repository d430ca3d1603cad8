#pragma once

#include <string>
#include <string_view>

#include "sim/Bus.h"

namespace vizmo::sim {

// Runs one steering command, the text form used by the fake driver library's
// vizmo_sim_control and by demos. ID is a device number (order of adding);
// when left out, the first adapter on the bus is meant.
//
//   reset                          remove every device
//   scenario NAME|PATH             load a scenario (see Scenario.h)
//   unplug [ID] / plug [ID]
//   unplug-after-calls [ID] N      N more driver calls work, then it is unplugged
//   unplug-after-bytes [ID] N      N more bytes can be read, then it is unplugged
//   fault [ID] FAULT               add a fault, FAULT as in ParseFault
//   clear-faults [ID]
//   attach [ID] KIND / detach [ID] put a logger of KIND on the adapter, or take it off
//   set [ID] KEY=VALUE             any device key of the scenario format
//
// Returns an empty text on success, otherwise what went wrong.
std::string RunControl(Bus& bus, std::string_view command);

}  // namespace vizmo::sim
