/*
 * Parses the desktop command line in one pass. A word without a leading dash must name a data
 * file. "--view" takes its folder after "=" or from the next word. Any other "--name[=value]" goes
 * to TakeGlobalOption, which may advance i to take following words. A file and a folder exclude
 * each other, and CheckOneLink judges the finished options.
 */
#include "app/window/WindowArguments.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace vizmo {

namespace {

bool NamesDataFile(const std::string& word) {
    // A word of more than four characters ending in ".csv" in any case, such as "DATA.CSV", counts
    // without touching the disk. Otherwise it counts only as an existing regular file, and a
    // filesystem error counts as no file.
    if (word.size() > 4) {
        std::string ending = word.substr(word.size() - 4);
        for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ending == ".csv") return true;
    }
    std::error_code ec;
    return std::filesystem::is_regular_file(word, ec);
}

}  // namespace

WindowArguments ParseWindowArguments(const std::vector<std::string>& args) {
    WindowArguments parsed;
    const auto viewOnce = [&parsed] {
        if (parsed.viewFolder || parsed.viewFile)
            throw UsageError("only one data file or folder can be viewed");
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.starts_with("-")) {
            if (!NamesDataFile(arg)) throw UsageError("unexpected '" + arg + "'");
            viewOnce();
            parsed.viewFile = arg;
            continue;
        }
        // Single-dash words such as "-v", and a bare "--", are refused.
        if (!arg.starts_with("--") || arg == "--") throw UsageError("unexpected '" + arg + "'");
        const std::size_t equals = arg.find('=');
        // "--port=COM3" gives the name "port" and the value "COM3"; "--view" gives the name "view"
        // and no value.
        const std::string name = arg.substr(2, equals == std::string::npos ? arg.npos : equals - 2);
        std::optional<std::string> value;
        if (equals != std::string::npos) value = arg.substr(equals + 1);
        if (name == "view") {
            if (!value) {
                // "--view --port" is refused instead of taking "--port" as the folder.
                if (i + 1 >= args.size() || args[i + 1].starts_with("--"))
                    throw UsageError("--view needs a folder");
                value = args[++i];
            }
            // "--view=" arrives here with an empty value.
            if (value->empty()) throw UsageError("--view needs a folder");
            viewOnce();
            parsed.viewFolder = *value;
            continue;
        }
        if (!TakeGlobalOption(name, value, args, i, false, parsed.options))
            throw UsageError("unknown option '--" + name + "'");
    }
    CheckOneLink(parsed.options);
    return parsed;
}

}  // namespace vizmo
