#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace vizmo {

// "Exceptions.txt" in the program folder: one line per exception that ended
// a worker loop.
std::filesystem::path ExceptionsLogPath();

// Appends "<date and time> <message>" to the log (the file is loaded and
// saved whole). Throws std::runtime_error when it cannot be written.
void AppendExceptionsLog(const std::string& message);

// The exception's class name without namespaces ("EConvertError").
std::string ExceptionClassName(const std::exception& e);

// 'class "EConvertError" message: "..."', the text logged and reported.
std::string ExceptionReportText(const std::exception& e);

}  // namespace vizmo
