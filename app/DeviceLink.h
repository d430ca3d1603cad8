#pragma once

// Which link a session talks through: the configured port, a device named
// on the command line, or the in-process simulator. The command line and the
// window choose it the same way.

#include <functional>
#include <optional>
#include <string>

#include "worker/Worker.h"

namespace vizmo {

class Configuration;

struct DeviceLink {
    Worker::LinkFactory factory;
    int comPort = -1;
    bool simulated = false;
    // A serial link: the device it opens, and whether --port named it.
    bool serial = false;
    bool explicitPort = false;
    std::string serialDevice;
    std::string description;
};

// What the user asked for beside the configuration's port.
struct LinkRequest {
    // --port PATH: a serial device; empty for the configured port.
    std::string port;
    // --sim[=SCENARIO]: the simulator (an empty scenario: the default one).
    std::optional<std::string> simulate;
    // --sim-if-absent: the simulator when no adapter is attached.
    bool simulateIfAbsent = false;
};

// The scenario the simulator plays when none is named.
inline constexpr const char* kDefaultScenario = "soil4";

// The link `request` and the configuration ask for. `note` hears what the
// user should know (the simulator standing in for a missing adapter, a
// driver library that is not there when the link is made); it must outlive
// the link's factory. Null, with the reason in `error`, when the scenario
// cannot be loaded.
std::optional<DeviceLink> ChooseDeviceLink(const Configuration& ini, const LinkRequest& request,
                                           const std::function<void(const std::string&)>& note,
                                           std::string& error);

// The link in a few characters, for the status bar: "D2XX", "COM: 3" for a
// numbered port, "COM: /dev/pts/4" for a device named by path, "SIM" for the
// built-in simulator.
std::string LinkPanelText(const DeviceLink& link);

}  // namespace vizmo
