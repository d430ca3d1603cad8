#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/DeviceLink.h"

// The options every front end takes before anything else: which
// configuration file, and which link reaches the adapter. The command line
// and the window read them the same way, so they say the same in both.

namespace vizmo {

class Configuration;

// The options were wrong: an unknown option, a missing or bad value, two
// links at once. The front end answers with the message.
class UsageError : public std::runtime_error {
  public:
    explicit UsageError(const std::string& msg) : std::runtime_error(msg) {}
};

struct GlobalOptions {
    // --config FILE: this configuration file instead of the usual one.
    std::optional<std::filesystem::path> configFile;
    // --port PATH: reach the adapter through this serial device (a tty, a
    // pseudo-terminal) instead of the configured link.
    std::optional<std::string> port;
    // --sim[=SCENARIO] (or --simulate): the built-in simulator, in process,
    // instead of a device; empty text for the default scenario.
    std::optional<std::string> simulate;
    // --sim-if-absent: the simulator only when no adapter is attached.
    bool simulateIfAbsent = false;
    // --d2xx: the D2XX driver, whatever link the configuration names (its
    // com-port -1, the default).
    bool d2xx = false;
    // --com N: the serial port of number N (com-port N).
    std::optional<int> comPort;
};

// Takes args[i], an option named `name` ("sim" for "--sim=soil3") with the
// value written after "=" if any, when it is one of the global options;
// a value written as the next word moves `i` on. `wordsSeen`: a command
// word came before, so a bare word after "--sim" is its scenario rather
// than the command. False for any other option. Throws UsageError for a
// global option with a missing or bad value.
bool TakeGlobalOption(const std::string& name, const std::optional<std::string>& value,
                      const std::vector<std::string>& args, std::size_t& i, bool wordsSeen,
                      GlobalOptions& options);

// Throws UsageError when more than one way to the adapter was asked for.
void CheckOneLink(const GlobalOptions& options);

// Every argument must be a global option ("--" and words are refused too):
// for a front end without commands.
GlobalOptions ParseGlobalOptions(const std::vector<std::string>& args);

// What the options ask of the link beside the configuration's port.
LinkRequest MakeLinkRequest(const GlobalOptions& options);

// --d2xx and --com say what com-port says, more directly.
void ApplyLinkOptions(Configuration& ini, const GlobalOptions& options);

}  // namespace vizmo
