#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/Bus.h"

namespace vizmo::sim {

// A scenario describes the devices on the bus as key=value lines (format in
// sim/README.md). Built-in scenarios are written in the same format.

// Resets the bus and builds the devices of a built-in scenario (by name) or of
// a scenario file (any name that is not built in is taken as a path).
// Returns an empty text on success, otherwise what went wrong; the bus then
// holds what was built up to the faulty line.
std::string LoadScenario(Bus& bus, std::string_view nameOrPath);

// Like LoadScenario, from the text itself.
std::string LoadScenarioText(Bus& bus, std::string_view text);

// Applies one device key (any key of the format except "scenario", "adapter"
// and "device") to an existing device. Empty text on success.
std::string ApplyDeviceSetting(Bus& bus, DeviceId id, std::string_view key, std::string_view value);

std::vector<std::string> BuiltInScenarioNames();
// The text of a built-in scenario; empty for an unknown name.
std::string BuiltInScenarioText(std::string_view name);

}  // namespace vizmo::sim
