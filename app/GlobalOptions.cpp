/*
 * Reads the options that every front end shares into a GlobalOptions, one option per call of
 * TakeGlobalOption. It then turns the result into a link request and into changes to the
 * configuration. ParseGlobalOptions accepts nothing but options, splitting "--name=value" before
 * handing each one over, and finally calls CheckOneLink, which refuses more than one way to reach
 * the adapter.
 */
#include "app/GlobalOptions.h"

#include <cstdint>

#include "app/Configuration.h"
#include "base/NumberParse.h"

namespace vizmo {

bool TakeGlobalOption(const std::string& name, const std::optional<std::string>& written,
                      const std::vector<std::string>& args, std::size_t& i, bool wordsSeen,
                      GlobalOptions& options) {
    std::optional<std::string> value = written;
    // A value written after "=" wins; otherwise the next word is consumed whatever it looks like,
    // so ["--port", "/dev/ttyS1"] moves i from 0 to 1 and "--config --sim" names a config file
    // "--sim".
    const auto takeValue = [&]() -> std::string {
        if (value) return *value;
        if (i + 1 >= args.size()) throw UsageError("option '--" + name + "' needs a value");
        return args[++i];
    };
    const auto noValue = [&] {
        if (value) throw UsageError("option '--" + name + "' takes no value");
    };

    if (name == "config") {
        options.configFile = std::filesystem::path(takeValue());
    } else if (name == "port") {
        options.port = takeValue();
        // "--port=" yields an empty path and is refused here.
        if (options.port->empty()) throw UsageError("option '--port' needs a device path");
    } else if (name == "sim" || name == "simulate") {
        // The scenario is optional, so a bare word after the option is
        // taken only once the command word has been seen: "--sim info"
        // runs info, "info --sim soil3" names the scenario.
        if (!value && wordsSeen && i + 1 < args.size() && !args[i + 1].starts_with('-'))
            value = args[++i];
        // A bare "--sim" stores empty text, which selects the default scenario.
        options.simulate = value.value_or("");
    } else if (name == "sim-if-absent" || name == "simulate-if-absent") {
        noValue();
        options.simulateIfAbsent = true;
    } else if (name == "d2xx") {
        noValue();
        options.d2xx = true;
    } else if (name == "com") {
        const std::string text = takeValue();
        std::int32_t number = 0;
        // "-1" and non-numbers are refused; 0 is allowed.
        if (!TryStrToInt(text, number) || number < 0)
            throw UsageError("option '--com' expects a port number from 0 up, not '" + text + "'");
        options.comPort = number;
    } else {
        return false;
    }
    return true;
}

void CheckOneLink(const GlobalOptions& options) {
    std::vector<std::string> links;
    // The order of these checks decides which two names the message gives: --com with --sim reads
    // "--sim and --com cannot be used together". A --com of 0 counts, since only presence is
    // tested.
    if (options.simulate) links.push_back("--sim");
    if (options.port) links.push_back("--port");
    if (options.comPort) links.push_back("--com");
    if (options.d2xx) links.push_back("--d2xx");
    if (links.size() > 1)
        throw UsageError(links[0] + " and " + links[1] + " cannot be used together");
}

GlobalOptions ParseGlobalOptions(const std::vector<std::string>& args) {
    GlobalOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Bare words and a lone "--" are refused, since this front end has no commands.
        if (!arg.starts_with("--") || arg == "--") throw UsageError("unexpected '" + arg + "'");
        const std::size_t equals = arg.find('=');
        // "--sim=soil3" has '=' at 5, so the name is "sim" and the value "soil3". With wordsSeen
        // false, "--sim soil3" leaves "soil3" as the next argument, which is then refused as
        // unexpected.
        const std::string name = arg.substr(2, equals == std::string::npos ? arg.npos : equals - 2);
        std::optional<std::string> value;
        if (equals != std::string::npos) value = arg.substr(equals + 1);
        if (!TakeGlobalOption(name, value, args, i, false, options))
            throw UsageError("unknown option '--" + name + "'");
    }
    CheckOneLink(options);
    return options;
}

LinkRequest MakeLinkRequest(const GlobalOptions& options) {
    LinkRequest request;
    // An absent --port becomes empty text.
    request.port = options.port.value_or("");
    request.simulate = options.simulate;
    request.simulateIfAbsent = options.simulateIfAbsent;
    return request;
}

void ApplyLinkOptions(Configuration& ini, const GlobalOptions& options) {
    // If both were set, --com would win by coming second; ParseGlobalOptions refuses that case
    // through CheckOneLink.
    if (options.d2xx) ini.ComPort = -1;
    if (options.comPort) ini.ComPort = *options.comPort;
}

}  // namespace vizmo
