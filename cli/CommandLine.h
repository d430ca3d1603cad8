#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/GlobalOptions.h"

namespace vizmo::cli {

// The command line was wrong: an unknown option, a missing or bad value.
// The program answers with the message and exit code 2.
using UsageError = vizmo::UsageError;

// "--save-folder DIR" or "--save-folder=DIR": a setting given on the command
// line, applied over the configuration file's value.
struct SettingOverride {
    std::string name;
    std::string value;
};

// The global options (the configuration file, the link) are the window's
// too; the rest are the command line's own.
struct CommandLine : GlobalOptions {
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
