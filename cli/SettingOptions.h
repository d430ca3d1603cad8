#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"

namespace vizmo {
class Configuration;
}

namespace vizmo::cli {

// A configuration value that the command line can override. The value lives
// in the configuration object, so whatever a command takes from it already
// carries the override; nothing is written back to the file.
struct SettingOption {
    std::string name;       // the option without its dashes: "save-folder"
    std::string group;      // heading in help and "config show"
    std::string keys;       // where the file keeps it: "[OPTIONS] SAVEFOLDER"
    std::string valueHint;  // "DIR", "0|1", ...
    std::string help;
    // The effective value as text.
    std::function<std::string(const Configuration&)> show;
    // Takes a value from the command line; throws UsageError when it is bad.
    std::function<void(Configuration&, std::string_view)> apply;
};

// Every setting option, grouped, in the order help and "config show" list them.
// What an option is (its keys, hint and help) comes from ConfigKeys(); a key
// that names an option this layout lacks is a programming error, thrown as
// std::logic_error on first use.
const std::vector<SettingOption>& SettingOptions();
const SettingOption* FindSettingOption(std::string_view name);

// Applies the overrides in command-line order (a later one wins).
void ApplyOverrides(Configuration& ini, const std::vector<SettingOverride>& overrides);

}  // namespace vizmo::cli
