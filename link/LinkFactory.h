#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "link/AdapterLink.h"
#include "link/D2xxBinding.h"
#include "link/LinkTypes.h"

namespace vizmo {

// What the choice of a link looks at; tests replace the parts.
struct LinkEnvironment {
    // The D2XX driver binding; null means the process-wide one.
    std::shared_ptr<D2xxBinding> binding;
    // Where the kernel's USB view is read (see SerialDiscovery.h).
    std::filesystem::path systemRoot = "/";
};

// The transport a configuration leads to.
struct LinkChoice {
    enum class Kind { D2xx, Serial };
    Kind kind = Kind::D2xx;
    // Serial by number (N), or -1.
    int comPort = -1;
    // Serial by device path; empty when by number or D2XX.
    std::string devicePath;
    // One line for the user when the choice needs saying (the D2XX library
    // is missing and a serial port stands in); empty otherwise.
    std::string note;
};

// An explicit device path wins; then a port number of 0 or more (the serial
// transport); a negative port means the D2XX transport when its library
// loads, otherwise the serial port of the first adapter the kernel made one
// of, otherwise still the D2XX transport (which then finds no adapter).
LinkChoice ChooseLink(int comPort, const std::string& devicePath = {},
                      const LinkEnvironment& environment = {});

// The transport of a choice, closed.
std::unique_ptr<Transport> MakeTransport(const LinkChoice& choice,
                                         const LinkEnvironment& environment = {});

// The link over the transport of a choice, closed.
std::unique_ptr<AdapterLink> MakeLink(const LinkChoice& choice,
                                      const LinkEnvironment& environment = {});

// ChooseLink then MakeLink; the choice's note, if any, goes to report.
std::unique_ptr<AdapterLink> MakeLink(int comPort, const std::string& devicePath = {},
                                      const MessageHandler& report = {},
                                      const LinkEnvironment& environment = {});

// Makes the link for a configured COM port number; the worker is handed one.
using LinkFactory = std::function<std::unique_ptr<AdapterLink>(int comPort)>;

// A factory over MakeLink with a fixed device path (from "--port PATH"; empty
// for none) and report callback.
LinkFactory MakeLinkFactory(std::string devicePath = {}, MessageHandler report = {},
                            LinkEnvironment environment = {});

}  // namespace vizmo
