#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Configuration.h"
#include "cli/CommandLine.h"

namespace vizmo {
class Worker;
}  // namespace vizmo

namespace vizmo::cli {

// What a run of the program may depend on besides its arguments; tests hand
// in their own so nothing reaches a real user's files.
struct RunEnvironment {
    // The program file whose version block "version" reads.
    std::filesystem::path programFile;
    // Where the configuration file is when --config does not say.
    std::function<std::filesystem::path()> defaultConfigFile;
    // Folder, locale and day the configuration is loaded with.
    std::function<ConfigurationEnvironment()> configEnvironment;
    // Called with the device commands' worker before it starts; tests
    // shorten its pauses and bring their own clock. Empty: nothing.
    std::function<void(Worker&)> prepareWorker = {};

    // The running program, ConfigFilePath("vizmo") and this computer.
    static RunEnvironment Current();
};

// Everything a command gets: its arguments, the output streams, and the
// configuration, loaded on first use with the command-line overrides applied.
class CommandContext {
  public:
    CommandContext(const CommandLine& commandLine, std::vector<std::string> args, std::ostream& out,
                   std::ostream& err, const RunEnvironment& environment);

    const CommandLine& commandLine() const { return commandLine_; }
    // The words after the command's name.
    const std::vector<std::string>& args() const { return args_; }
    std::ostream& out() { return out_; }
    std::ostream& err() { return err_; }
    const RunEnvironment& environment() const { return environment_; }

    // The configuration file in use: --config, or the usual place.
    const std::filesystem::path& ConfigFile();
    // Loads the configuration once; what the load could not use is reported
    // on the error stream as a warning.
    Configuration& Config();

    // A command's own "--out FILE": "-" is standard output.
    static bool IsStandardOutput(std::string_view file) { return file == "-"; }
    // The file as a report names it.
    static std::string OutputName(std::string_view file) {
        return IsStandardOutput(file) ? "standard output" : std::string(file);
    }
    // Opens a writer (an OutputFile, a TextLinesWriter) on the output.
    template <class Writer>
    void OpenOutput(std::optional<Writer>& writer, const std::string& file) {
        if (IsStandardOutput(file))
            writer.emplace(out_, OutputName(file));
        else
            writer.emplace(std::filesystem::path(file));
    }
    // Where a command reports what it wrote: the error stream when the
    // output itself is on standard output, so the two never mix.
    std::ostream& ReportFor(std::string_view file) { return IsStandardOutput(file) ? err_ : out_; }

  private:
    const CommandLine& commandLine_;
    std::vector<std::string> args_;
    std::ostream& out_;
    std::ostream& err_;
    const RunEnvironment& environment_;
    std::filesystem::path configFile_;
    std::unique_ptr<Configuration> config_;
};

struct Command {
    // One or more words: "version", "config show".
    std::string name;
    std::string summary;
    // Returns the exit code.
    std::function<int(CommandContext&)> run;
};

// The commands the program knows. A command's name is matched against the
// leading words of the command line, the longest name winning, so a new
// command is one Add() away.
class CommandRegistry {
  public:
    void Add(Command command);
    // The command whose name the words begin with; `used` tells how many
    // words its name took. Null when none matches.
    const Command* Match(const std::vector<std::string>& words, std::size_t& used) const;
    const std::vector<Command>& All() const { return commands_; }

  private:
    std::vector<Command> commands_;
};

// The usage text: commands, general options and the setting options.
void PrintUsage(std::ostream& out, const CommandRegistry& commands);

// The program's built-in commands (BuiltinCommands.cpp).
CommandRegistry DefaultCommands();

// The program's exit codes, for scripts that tell the failures apart.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,         // the work did not get done (a file, an incomplete download)
    kExitUsage = 2,          // wrong options or arguments
    kExitNoAdapter = 3,      // no adapter answered
    kExitNoLogger = 4,       // the adapter answered, no logger did
    kExitDevice = 5,         // the adapter or the logger answered wrongly or refused
    kExitInterrupted = 130,  // stopped by SIGINT or SIGTERM, after a clean stop
};

// Runs the program: parses the arguments, picks the command and runs it.
// Returns one of the exit codes above: kExitUsage for a wrong command line,
// otherwise what the command returns (kExitFailed when it throws).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const RunEnvironment& environment = RunEnvironment::Current());
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const RunEnvironment& environment, const CommandRegistry& commands);

}  // namespace vizmo::cli
