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
    // --d2xx: the D2XX driver, whatever link the configuration names (its
    // com-port -1, the default).
    bool d2xx = false;
    // --com N: the serial port of number N (com-port N).
    std::optional<int> comPort;
    // --out DIR before the command word: the folder data files go to (its
    // save-folder, taken from the current folder). A command's own --out
    // after the command word wins over it.
    std::optional<std::filesystem::path> outFolder;
    bool help = false;
    bool version = false;
    std::vector<SettingOverride> overrides;
    // The command's words and its arguments, in order ("config", "show").
    std::vector<std::string> words;
};

// Options may stand anywhere ("--out" only before the command word); "--"
// ends them. Throws UsageError, also for transport options that contradict
// each other (two of --sim, --port, --com, --d2xx).
CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace vizmo::cli
