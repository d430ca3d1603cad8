#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vizmo::cli {

// The command line was wrong: an unknown option, a missing or bad value.
// The program answers with the message and exit code 2.
class UsageError : public std::runtime_error {
  public:
    explicit UsageError(const std::string& msg) : std::runtime_error(msg) {}
};

// "--save-folder DIR" or "--save-folder=DIR": a setting given on the command
// line, applied over the configuration file's value.
struct SettingOverride {
    std::string name;
    std::string value;
};

struct CommandLine {
    // --config FILE: this configuration file instead of the usual one.
    std::optional<std::filesystem::path> configFile;
    // --port PATH: reach the adapter through this serial device (a tty, a
    // pseudo-terminal) instead of the configured link.
    std::optional<std::string> port;
    // --sim[=SCENARIO] (or --simulate): the built-in simulator, in process,
    // instead of a device; empty text for the default scenario. After the
    // command word the scenario may also follow as the next word.
    std::optional<std::string> simulate;
    // --sim-if-absent: the simulator only when no adapter is attached.
    bool simulateIfAbsent = false;
    bool help = false;
    bool version = false;
    std::vector<SettingOverride> overrides;
    // The command's words and its arguments, in order ("config", "show").
    std::vector<std::string> words;
};

// Options may stand anywhere; "--" ends them. Throws UsageError.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace vizmo::cli
