/*
 * Picks the link a session uses and packages it as a DeviceLink whose factory opens it. A real
 * link comes from ChooseLink and MakeLinkFactory. The simulator is used when --sim asks for it, or
 * when --sim-if-absent is set and AdapterAttached finds nothing. LinkPanelText then reduces the
 * result to a short status-bar label.
 */
#include "app/DeviceLink.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "app/Configuration.h"
#include "link/AdapterLink.h"
#include "link/D2xxBinding.h"
#include "link/D2xxTransport.h"
#include "link/LinkFactory.h"
#include "link/SerialDiscovery.h"
#include "link/SerialTransport.h"
#include "sim/Bus.h"
#include "sim/InProcessD2xx.h"
#include "sim/Scenario.h"

namespace vizmo {

namespace {

// With no device path, the configured port number is turned into its device name.
std::string DescribeChoice(const LinkChoice& choice) {
    if (choice.kind == LinkChoice::Kind::D2xx) return "the D2XX driver";
    return "the serial port " + (choice.devicePath.empty()
                                     ? SerialTransport::PortDeviceName(choice.comPort)
                                     : choice.devicePath);
}

// Whether an adapter is there to be reached: the serial device exists, or
// the D2XX driver lists a device with the adapter's product description.
bool AdapterAttached(const LinkChoice& choice) {
    if (choice.kind == LinkChoice::Kind::Serial) {
        const SerialTransport probe = choice.devicePath.empty()
                                          ? SerialTransport(choice.comPort)
                                          : SerialTransport(choice.devicePath);
        return probe.DeviceExists();
    }
    // Returns false when the device count cannot be read. A per-device lookup's result is not
    // checked, so a device whose lookup fails leaves the zeroed buffer unchanged.
    const std::shared_ptr<D2xxBinding> binding = D2xxBinding::Process();
    std::uint32_t count = 0;
    if (binding->ListDevices(&count, nullptr, d2xx::kListNumberOnly) != d2xx::kOk) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        char description[64] = {};
        binding->ListDeviceByIndex(i, description, d2xx::kListByIndex | d2xx::kOpenByDescription);
        // strnlen is bounded by the buffer size, so a description that fills all 64 bytes without
        // a terminator is not read past the end.
        const std::string text(description, strnlen(description, sizeof description));
        if (text.find(kAdapterProductMark) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

std::optional<DeviceLink> ChooseDeviceLink(const Configuration& ini, const LinkRequest& request,
                                           const std::function<void(const std::string&)>& note,
                                           std::string& error) {
    error.clear();
    // A local copy, so the absent-adapter branch can switch to the default scenario by setting it
    // to an empty string.
    std::optional<std::string> scenario = request.simulate;
    DeviceLink link;
    if (!scenario) {
        const LinkChoice choice = ChooseLink(ini.ComPort, request.port);
        // The attachment probe runs only with --sim-if-absent. Otherwise the configured link is
        // returned even when no adapter is present.
        if (!request.simulateIfAbsent || AdapterAttached(choice)) {
            // The wrapper checks `note` before each call, so an empty `note` silences messages
            // without failing.
            link.factory = MakeLinkFactory(request.port, [note](const std::string& text) {
                if (note) note(text);
            });
            link.comPort = ini.ComPort;
            link.serial = choice.kind == LinkChoice::Kind::Serial;
            // True when --port named a device, or when a serial link has a port number of 0 or
            // above.
            link.explicitPort = !request.port.empty() || (link.serial && choice.comPort >= 0);
            // For a serial choice without a path, the device name is derived from the port number.
            // A D2XX choice keeps its (possibly empty) path.
            link.serialDevice = choice.devicePath.empty() && link.serial
                                    ? SerialTransport::PortDeviceName(choice.comPort)
                                    : choice.devicePath;
            link.description = DescribeChoice(choice);
            return link;
        }
        if (note) note("No adapter attached: using the built-in simulator.");
        scenario = "";
    }

    const std::string name = scenario->empty() ? kDefaultScenario : *scenario;
    // An empty result means the scenario was loaded onto the shared bus; otherwise it holds the
    // reason for the failure.
    const std::string failed = sim::LoadScenario(sim::TheBus(), name);
    if (!failed.empty()) {
        error = "scenario " + name + ": " + failed;
        return std::nullopt;
    }
    // The port argument is ignored. Each call builds a fresh adapter link over a D2XX binding
    // backed by the in-process simulator API.
    link.factory = [](int) -> std::unique_ptr<AdapterLink> {
        return std::make_unique<AdapterLink>(std::make_unique<D2xxTransport>(
            std::make_shared<D2xxBinding>(sim::InProcessD2xxApi())));
    };
    link.simulated = true;
    link.description = "the built-in simulator (scenario " + name + ")";
    return link;
}

// For example, port 3 whose device is PortDeviceName(3) gives "COM: 3". Any other device path, or
// a negative port, shows the path instead.
std::string LinkPanelText(const DeviceLink& link) {
    if (link.simulated) return "SIM";
    if (!link.serial) return "D2XX";
    // A numbered port keeps its short name; a path is shown as named.
    if (link.comPort >= 0 && link.serialDevice == SerialTransport::PortDeviceName(link.comPort))
        return "COM: " + std::to_string(link.comPort);
    return "COM: " + link.serialDevice;
}

}  // namespace vizmo
