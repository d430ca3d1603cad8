#include "worker/ExceptionsLog.h"

#include <cstdlib>
#include <memory>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define VIZMO_HAS_CXXABI 1
#endif

#include "base/DatePattern.h"
#include "base/DateTime.h"
#include "base/NumberFormat.h"
#include "base/Paths.h"
#include "base/Strings.h"

namespace vizmo {

std::filesystem::path ExceptionsLogPath() {
    return ProgramFolder() / "Exceptions.txt";
}

std::filesystem::path OldExceptionsLogPath() {
    return ProgramFolder() / "Exceptions.old.txt";
}

void AppendExceptionsLog(const std::string& message) {
    const std::filesystem::path path = ExceptionsLogPath();
    std::vector<std::string> lines;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec && size >= kExceptionsLogLimit) {
            // The log is read and written whole: past the limit it moves
            // aside (replacing the previous old one) so that neither grows
            // without end.
            std::filesystem::rename(path, OldExceptionsLogPath(), ec);
            if (ec) std::filesystem::remove(path, ec);
        } else {
            lines = LoadTextLines(path);
        }
    }
    lines.push_back(FormatDateTime("c", Now()) + " " + EscapeUnprintable(message));
    SaveTextLines(path, lines);
}

namespace {

// Exception reports name our errors as they always have: the logs people keep
// and the report texts they look for carry these names.
constexpr std::pair<std::string_view, std::string_view> kReportedNames[] = {
    {"ConvertError", "EConvertError"},
    {"CalendarError", "ECalendarException"},
    {"WrongModeError", "EWrongMode"},
    {"MedianError", "EMedianError"},
    {"LinkError", "ELinkError"},
    {"FormatError", "EFormatError"},
    {"FirmwareFileError", "EFirmwareFileError"},
    {"DriverCheckError", "EDriveError"},
};

}  // namespace

std::string ExceptionClassName(const std::exception& e) {
    std::string name = typeid(e).name();
#ifdef VIZMO_HAS_CXXABI
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
    if (status == 0 && demangled) name = demangled.get();
#endif
    if (name.rfind("class ", 0) == 0) name.erase(0, 6);  // MSVC's spelling
    if (const auto colons = name.rfind("::"); colons != std::string::npos)
        name.erase(0, colons + 2);
    for (const auto& [ours, reported] : kReportedNames)
        if (name == ours) return std::string(reported);
    return name;
}

std::string ExceptionReportText(const std::exception& e) {
    // Messages quote what a device answered, which may be any bytes.
    return Format("class \"%s\" message: \"%s\"", ExceptionClassName(e),
                  EscapeUnprintable(e.what()));
}

}  // namespace vizmo
