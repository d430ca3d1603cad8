/*
 * Runs the program: Run parses the arguments, answers help, version or an empty command line,
 * matches the leading words against the registry and calls the command with a CommandContext
 * holding the remaining words. A UsageError ends with exit code 2 and a hint to use --help; any
 * other exception ends with 1. CommandContext resolves the configuration file and loads the
 * configuration only on first use, then applies the command-line settings over it. PrintUsage lays
 * out commands and options in two aligned columns.
 */
#include "cli/Commands.h"

#include <algorithm>
#include <exception>
#include <ostream>
#include <utility>

#include "app/Configuration.h"
#include "app/GlobalOptions.h"
#include "base/Paths.h"
#include "cli/SettingOptions.h"

namespace vizmo::cli {

namespace {

constexpr const char* kProgram = "vizmo-cli";

// Splits on single spaces and drops empty pieces, so "config  show" gives {"config", "show"}.
std::vector<std::string> SplitWords(const std::string& name) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < name.size()) {
        const std::size_t blank = name.find(' ', start);
        const std::size_t end = blank == std::string::npos ? name.size() : blank;
        if (end > start) words.push_back(name.substr(start, end - start));
        // At the last word end is the string's size, so start passes the size and the loop stops.
        start = end + 1;
    }
    return words;
}

// Pads so the right text starts at column 34, counting the two-space indent. A 10-character left
// gets 22 spaces; a left of 32 or more characters gets just two.
void PrintRow(std::ostream& out, const std::string& left, const std::string& right) {
    constexpr std::size_t kColumn = 34;
    out << "  " << left;
    if (left.size() + 2 < kColumn)
        out << std::string(kColumn - left.size() - 2, ' ');
    else
        out << "  ";
    out << right << "\n";
}

}  // namespace

RunEnvironment RunEnvironment::Current() {
    return RunEnvironment{ExecutablePath(), [] { return DefaultConfigFile(); },
                          [] { return ConfigurationEnvironment::Current(); }};
}

CommandContext::CommandContext(const CommandLine& commandLine, std::vector<std::string> args,
                               std::ostream& out, std::ostream& err,
                               const RunEnvironment& environment)
    : commandLine_(commandLine),
      args_(std::move(args)),
      out_(out),
      err_(err),
      environment_(environment) {}

// An empty path means not yet resolved; --config wins over the environment's default, and the
// result is cached for later calls.
const std::filesystem::path& CommandContext::ConfigFile() {
    if (configFile_.empty())
        configFile_ =
            commandLine_.configFile ? *commandLine_.configFile : environment_.defaultConfigFile();
    return configFile_;
}

// Loads once and applies the settings in order: setting overrides, then link options, then --out.
// A later step overwrites an earlier one, so --out beats a --save-folder override. The --out
// folder is made absolute against the current folder at load time.
Configuration& CommandContext::Config() {
    if (!config_) {
        auto config =
            std::make_unique<Configuration>(ConfigFile(), environment_.configEnvironment());
        for (const std::string& warning : config->LoadWarnings())
            err_ << kProgram << ": warning: " << warning << "\n";
        ApplyOverrides(*config, commandLine_.overrides);
        // The transport and data folder options say the same as com-port and
        // save-folder, more directly.
        ApplyLinkOptions(*config, commandLine_);
        if (commandLine_.outFolder)
            config->SaveFolder =
                std::filesystem::absolute(*commandLine_.outFolder).lexically_normal().string();
        config_ = std::move(config);
    }
    return *config_;
}

void CommandRegistry::Add(Command command) {
    commands_.push_back(std::move(command));
}

const Command* CommandRegistry::Match(const std::vector<std::string>& words,
                                      std::size_t& used) const {
    const Command* best = nullptr;
    used = 0;
    for (const Command& command : commands_) {
        const std::vector<std::string> name = SplitWords(command.name);
        // Skips names longer than the words and names no longer than the best so far. The longest
        // name wins, and among names of equal length the first one added wins. Words {"config",
        // "show", "x"} against "config" and "config show" pick "config show" with used 2.
        if (name.size() > words.size() || name.size() <= used) continue;
        if (std::equal(name.begin(), name.end(), words.begin())) {
            best = &command;
            used = name.size();
        }
    }
    return best;
}

void PrintUsage(std::ostream& out, const CommandRegistry& commands) {
    out << "Usage: " << kProgram << " [OPTIONS] COMMAND [ARGUMENTS]\n"
        << "Reads soil-moisture and temperature loggers through a USB adapter.\n\nCommands:\n";
    for (const Command& command : commands.All()) PrintRow(out, command.name, command.summary);
    out << "\nOptions:\n";
    PrintRow(out, "--config FILE", "use this configuration file");
    PrintRow(out, "--d2xx", "reach the adapter through the D2XX driver (the default link)");
    PrintRow(out, "--com N", "reach the adapter through the serial port N (/dev/ttyUSB<N>)");
    PrintRow(out, "--port PATH", "reach the adapter through this serial device");
    PrintRow(out, "--sim[=SCENARIO]", "use the built-in simulator instead of a device");
    PrintRow(out, "--sim-if-absent", "use the simulator when no adapter is attached");
    PrintRow(out, "--out DIR", "put data files into this folder (before the command)");
    PrintRow(out, "--help, -h", "show this text");
    PrintRow(out, "--version", "show the product name and version");
    out << "\nSettings (each overrides the configuration file for this run):\n";
    std::string group;
    for (const SettingOption& option : SettingOptions()) {
        // A group header is printed each time the group differs from the previous option's, so
        // only adjacent options share one header.
        if (option.group != group) {
            group = option.group;
            out << " " << group << ":\n";
        }
        PrintRow(out, "--" + option.name + " " + option.valueHint, option.help);
    }
    out << "\nExit codes:\n"
        << "  0    done\n"
        << "  1    not done: a download incomplete, a file not written\n"
        << "  2    wrong options or arguments\n"
        << "  3    no adapter answered\n"
        << "  4    the adapter answered, no logger did\n"
        << "  5    the adapter or the logger refused or answered wrongly\n"
        << "  130  stopped by Ctrl+C or SIGTERM (after a clean stop)\n";
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const RunEnvironment& environment) {
    return Run(args, out, err, environment, DefaultCommands());
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const RunEnvironment& environment, const CommandRegistry& commands) {
    try {
        const CommandLine commandLine = ParseCommandLine(args);
        // Help is checked first, so "--help --version" prints the usage.
        if (commandLine.help) {
            PrintUsage(out, commands);
            return 0;
        }
        std::vector<std::string> words = commandLine.words;
        // --version replaces every word with "version", so it runs whatever command is registered
        // under that name.
        if (commandLine.version) words = {"version"};
        if (words.empty()) {
            PrintUsage(out, commands);
            return 0;
        }
        std::size_t used = 0;
        const Command* command = commands.Match(words, used);
        // Lists the commands sharing the first word, so "config" alone, when only "config show"
        // exists, reports "'config' needs more: config show".
        if (!command) {
            std::string related;
            for (const Command& c : commands.All())
                if (SplitWords(c.name).front() == words.front())
                    related += (related.empty() ? "" : ", ") + c.name;
            if (!related.empty())
                throw UsageError("'" + words.front() + "' needs more: " + related);
            throw UsageError("unknown command '" + words.front() + "'");
        }
        // The command gets only the words after its name; "config show x" passes {"x"}.
        CommandContext context(commandLine,
                               {words.begin() + static_cast<std::ptrdiff_t>(used), words.end()},
                               out, err, environment);
        return command->run(context);
    } catch (const UsageError& e) {
        err << kProgram << ": " << e.what() << "\nTry '" << kProgram << " --help'.\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        err << kProgram << ": " << e.what() << "\n";
        return kExitFailed;
    }
}

}  // namespace vizmo::cli
