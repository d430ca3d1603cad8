#include "cli/CommandLine.h"

#include <cstdint>
#include <string_view>

#include "base/NumberParse.h"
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
        if (!arg.starts_with("--")) throw UsageError("unknown option '" + arg + "'");

        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(2, equals == std::string::npos ? arg.npos : equals - 2);
        std::optional<std::string> value;
        if (equals != std::string::npos) value = arg.substr(equals + 1);
        const auto takeValue = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 >= args.size()) throw UsageError("option '--" + name + "' needs a value");
            return args[++i];
        };

        if (name == "help" || name == "version") {
            if (value) throw UsageError("option '--" + name + "' takes no value");
            (name == "help" ? result.help : result.version) = true;
        } else if (name == "config") {
            result.configFile = std::filesystem::path(takeValue());
        } else if (name == "port") {
            result.port = takeValue();
            if (result.port->empty()) throw UsageError("option '--port' needs a device path");
        } else if (name == "sim" || name == "simulate") {
            // The scenario is optional, so a bare word after the option is
            // taken only once the command word has been seen: "--sim info"
            // runs info, "info --sim soil3" names the scenario.
            if (!value && !result.words.empty() && i + 1 < args.size() &&
                !args[i + 1].starts_with('-'))
                value = args[++i];
            result.simulate = value.value_or("");
        } else if (name == "sim-if-absent" || name == "simulate-if-absent") {
            if (value) throw UsageError("option '--" + name + "' takes no value");
            result.simulateIfAbsent = true;
        } else if (name == "d2xx") {
            if (value) throw UsageError("option '--d2xx' takes no value");
            result.d2xx = true;
        } else if (name == "com") {
            const std::string text = takeValue();
            std::int32_t number = 0;
            if (!TryStrToInt(text, number) || number < 0)
                throw UsageError("option '--com' expects a port number from 0 up, not '" + text +
                                 "'");
            result.comPort = number;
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
    std::vector<std::string> transports;
    if (result.simulate) transports.push_back("--sim");
    if (result.port) transports.push_back("--port");
    if (result.comPort) transports.push_back("--com");
    if (result.d2xx) transports.push_back("--d2xx");
    if (transports.size() > 1)
        throw UsageError(transports[0] + " and " + transports[1] + " cannot be used together");
    return result;
}

}  // namespace vizmo::cli
