/*
 * Turns the argument list into a CommandLine: the command's words, the help and version flags, the
 * --out folder, setting overrides and the global options that TakeGlobalOption recognises. It
 * walks the arguments once, and an option that needs a value may consume the next argument by
 * advancing the loop index. After the walk, CheckOneLink checks the transport options against each
 * other.
 */
#include "cli/CommandLine.h"

#include <string_view>

#include "cli/SettingOptions.h"

namespace vizmo::cli {

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A negative number ("--zone -3") is a word, not an option.
        const bool negativeNumber =
            arg.size() > 1 && arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9';
        // A lone "-" and every argument after "--" are words too, so "-" can name standard output
        // for a command.
        if (optionsEnded || arg == "-" || !arg.starts_with('-') || negativeNumber) {
            result.words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h") {
            result.help = true;
            continue;
        }
        // Single-dash options other than "-h" are rejected, so "-v" is a usage error and never a
        // word.
        if (!arg.starts_with("--")) throw UsageError("unknown option '" + arg + "'");

        const std::size_t equals = arg.find('=');
        // The name is the text between "--" and the first "=", so "--save-folder=/tmp" gives name
        // "save-folder" and value "/tmp". "--save-folder=" gives an empty value that is still
        // present.
        const std::string name = arg.substr(2, equals == std::string::npos ? arg.npos : equals - 2);
        std::optional<std::string> value;
        if (equals != std::string::npos) value = arg.substr(equals + 1);
        // The loop index is passed by reference, so a global option can consume the following
        // argument. The flag tells whether a command word has been seen yet.
        if (TakeGlobalOption(name, value, args, i, !result.words.empty(), result)) continue;
        // Uses the inline "=value" if there is one; otherwise it consumes the next argument and
        // advances i so the loop skips it.
        const auto takeValue = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 >= args.size()) throw UsageError("option '--" + name + "' needs a value");
            return args[++i];
        };

        if (name == "help" || name == "version") {
            if (value) throw UsageError("option '--" + name + "' takes no value");
            (name == "help" ? result.help : result.version) = true;
        } else if (name == "out" && result.words.empty()) {
            const std::string folder = takeValue();
            if (folder.empty()) throw UsageError("option '--out' needs a folder");
            result.outFolder = std::filesystem::path(folder);
        } else if (FindSettingOption(name)) {
            result.overrides.push_back({name, takeValue()});
        } else if (!result.words.empty()) {
            // Options after the command word belong to that command, which
            // parses (and rejects) them itself.
            result.words.push_back(arg);
        } else {
            throw UsageError("unknown option '--" + name + "'");
        }
    }

    // One way to reach the adapter at a time.
    CheckOneLink(result);
    return result;
}

}  // namespace vizmo::cli
