/*
 * Picks the transport for a configured port and builds AdapterLinks over it. ChooseLink decides;
 * MakeTransport and MakeLink construct; MakeLinkFactory wraps the whole path in a callable keyed
 * by COM port number. The D2XX binding comes from the environment or, when that is null, from the
 * process-wide one, so tests can swap it.
 */
#include "link/LinkFactory.h"

#include <utility>

#include "base/NumberFormat.h"
#include "link/D2xxTransport.h"
#include "link/SerialDiscovery.h"
#include "link/SerialTransport.h"

namespace vizmo {

namespace {

std::shared_ptr<D2xxBinding> BindingOf(const LinkEnvironment& environment) {
    return environment.binding ? environment.binding : D2xxBinding::Process();
}

// Asking for the device count is what loads the library; the count itself
// does not matter here.
bool D2xxLibraryLoads(D2xxBinding& binding) {
    // The count and ListDevices' own result are ignored; only the binding's state after the call
    // decides.
    uint32_t count = 0;
    binding.ListDevices(&count, nullptr, d2xx::kListNumberOnly);
    return binding.state() == D2xxBinding::State::Loaded;
}

}  // namespace

LinkChoice ChooseLink(int comPort, const std::string& devicePath,
                      const LinkEnvironment& environment) {
    LinkChoice choice;
    if (!devicePath.empty()) {
        choice.kind = LinkChoice::Kind::Serial;
        choice.devicePath = devicePath;
        return choice;
    }
    if (comPort >= 0) {
        choice.kind = LinkChoice::Kind::Serial;
        choice.comPort = comPort;
        return choice;
    }
    const std::shared_ptr<D2xxBinding> binding = BindingOf(environment);
    // On Windows a library that does not load leaves the default D2xx choice with no note.
    if (D2xxLibraryLoads(*binding)) return choice;
#ifndef _WIN32
    // Every Linux kernel has its own FTDI serial driver, so an adapter works
    // without FTDI's library once the kernel made a port of it.
    if (const auto port = FindAdapterSerialPort(environment.systemRoot)) {
        choice.kind = LinkChoice::Kind::Serial;
        choice.devicePath = port->device.string();
        // The note names the missing library and the product the kernel reported, so the user sees
        // why a serial port is used.
        choice.note = Format("The D2XX library %s is not installed; using the adapter \"%s\" at %s",
                             binding->library(), port->usb.product, choice.devicePath);
        return choice;
    }
    // The choice stays D2xx and will then find no adapter; only the note tells why.
    choice.note =
        Format("The D2XX library %s is not installed and the kernel shows no adapter serial port",
               binding->library());
#endif
    return choice;
}

std::unique_ptr<Transport> MakeTransport(const LinkChoice& choice,
                                         const LinkEnvironment& environment) {
    if (choice.kind == LinkChoice::Kind::D2xx)
        return std::make_unique<D2xxTransport>(BindingOf(environment));
    // A Serial choice with a path uses the path; one without a path falls back to its port number.
    if (!choice.devicePath.empty()) return std::make_unique<SerialTransport>(choice.devicePath);
    return std::make_unique<SerialTransport>(choice.comPort);
}

std::unique_ptr<AdapterLink> MakeLink(const LinkChoice& choice,
                                      const LinkEnvironment& environment) {
    return std::make_unique<AdapterLink>(MakeTransport(choice, environment));
}

std::unique_ptr<AdapterLink> MakeLink(int comPort, const std::string& devicePath,
                                      const MessageHandler& report,
                                      const LinkEnvironment& environment) {
    const LinkChoice choice = ChooseLink(comPort, devicePath, environment);
    // The note goes out on every call, so a factory reports it again for each link it makes.
    if (!choice.note.empty() && report) report(choice.note);
    return MakeLink(choice, environment);
}

LinkFactory MakeLinkFactory(std::string devicePath, MessageHandler report,
                            LinkEnvironment environment) {
    // The lambda owns its own path, callback and environment, so the factory outlives the
    // arguments; each call repeats the full choice, including the library probe.
    return [devicePath = std::move(devicePath), report = std::move(report),
            environment = std::move(environment)](int comPort) {
        return MakeLink(comPort, devicePath, report, environment);
    };
}

}  // namespace vizmo
