#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

namespace vizmo {

// "Exceptions.txt" in the program folder: one line per exception that ended
// a worker loop.
std::filesystem::path ExceptionsLogPath();
// "Exceptions.old.txt" beside it: the log as it was when it reached the limit.
std::filesystem::path OldExceptionsLogPath();

// The size from which the next line starts a new log.
inline constexpr std::uintmax_t kExceptionsLogLimit = 1024 * 1024;

// Appends "<date and time> <message>" to the log (the file is loaded and
// saved whole), the message's unprintable bytes escaped. A log of
// kExceptionsLogLimit bytes or more becomes the old log first, so the new
// line starts a fresh one. Throws std::runtime_error when it cannot be
// written.
void AppendExceptionsLog(const std::string& message);

// The exception's class name without namespaces ("ConvertError").
std::string ExceptionClassName(const std::exception& e);

// 'class "ConvertError" message: "..."', the text logged and reported.
std::string ExceptionReportText(const std::exception& e);

}  // namespace vizmo
