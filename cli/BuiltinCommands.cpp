/*
 * Builds the default command registry: version, config show and help, followed by each other
 * group's commands. version reads the product name from the program file itself. config show
 * prints every setting grouped, with its effective value, its file keys and a mark for
 * command-line overrides. Secret keys are listed only as set or not set.
 */
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <variant>

#include "app/Configuration.h"
#include "app/ConfigurationKeys.h"
#include "base/VersionInfo.h"
#include "cli/AnalysisCommands.h"
#include "cli/Commands.h"
#include "cli/DeviceCommands.h"
#include "cli/DoctorCommands.h"
#include "cli/FirmwareCommands.h"
#include "cli/LoggerCommands.h"
#include "cli/SettingOptions.h"
#include "cli/ViewerCommands.h"

namespace vizmo::cli {

namespace {

// Only the first extra word is named in the error.
void NoArguments(const CommandContext& context, const std::string& command) {
    if (!context.args().empty())
        throw UsageError("'" + command + "' takes no arguments, not '" + context.args().front() +
                         "'");
}

int VersionCommand(CommandContext& context) {
    NoArguments(context, "version");
    const VersionInfo info(context.environment().programFile);
    // An empty product name counts as having no version information, and the command returns 1.
    if (info.ProductName().empty()) {
        context.err() << "vizmo-cli: no version information in \"" << info.FileName() << "\"\n";
        return 1;
    }
    context.out() << info.ProductName() << " " << info.ProductVersion() << "\n";
    return 0;
}

int ConfigShowCommand(CommandContext& context) {
    NoArguments(context, "config show");
    const Configuration& ini = context.Config();
    std::ostream& out = context.out();

    std::error_code ec;
    out << "Configuration file: " << context.ConfigFile().string() << "\n";
    // If the check fails with an error, ec swallows it and the file is reported as not there.
    if (!std::filesystem::exists(context.ConfigFile(), ec))
        out << "  (not there yet: every setting has its default)\n";
    out << "Program folder: " << ini.ProgramFolder() << "\n";

    const auto& overrides = context.commandLine().overrides;
    std::string group;
    // A heading is printed whenever the group changes. If SettingOptions did not keep each group's
    // options together, a group's heading would appear more than once.
    for (const SettingOption& option : SettingOptions()) {
        if (option.group != group) {
            group = option.group;
            out << "\n" << group << ":\n";
        }
        std::string line = "  " + option.name + " ";
        // Pads to column 26: "  Foo " (6 characters) gets 20 spaces. A longer name is not cut; it
        // just pushes the rest of the line right.
        line.resize(std::max<std::size_t>(line.size(), 26), ' ');
        line += "= " + option.show(ini) + " ";
        // The keys start at column 54, or after one space when the value runs past it.
        line.resize(std::max<std::size_t>(line.size(), 54), ' ');
        line += option.keys;
        // Only the first override with the option's name adds the mark.
        for (const SettingOverride& o : overrides)
            if (o.name == option.name) {
                line += "  (command line)";
                break;
            }
        out << line << "\n";
    }

    // Secrets: whether one is set is all that is shown.
    group.clear();
    // All secret keys go under a single "Firmware" heading, which is printed only if at least one
    // secret key exists.
    for (const ConfigKey& key : ConfigKeys()) {
        if (!key.secret) continue;
        if (group.empty()) {
            group = "Firmware";
            out << "\n" << group << ":\n";
        }
        // std::get requires each secret key's field to be a std::string member of Configuration.
        // Any other alternative throws std::bad_variant_access.
        const bool set = !(ini.*std::get<std::string Configuration::*>(key.field)).empty();
        std::string line = "  " + std::string(key.option.name) + " ";
        line.resize(std::max<std::size_t>(line.size(), 26), ' ');
        line += set ? "= (set, hidden) " : "= (not set) ";
        line.resize(std::max<std::size_t>(line.size(), 54), ' ');
        out << line << "[" << key.section << "] " << key.key << "\n";
    }
    return 0;
}

}  // namespace

CommandRegistry DefaultCommands() {
    CommandRegistry commands;
    commands.Add({"version", "show the product name and version", VersionCommand});
    commands.Add(
        {"config show", "show the effective settings and where the file is", ConfigShowCommand});
    // help builds a fresh registry only when it runs, so calling DefaultCommands here does not
    // recurse while the registry is being built.
    commands.Add({"help", "show this text", [](CommandContext& context) {
                      PrintUsage(context.out(), DefaultCommands());
                      return 0;
                  }});
    AddViewerCommands(commands);
    AddAnalysisCommands(commands);
    AddDoctorCommands(commands);
    AddDeviceCommands(commands);
    AddLoggerCommands(commands);
    AddFirmwareCommands(commands);
    return commands;
}

}  // namespace vizmo::cli
