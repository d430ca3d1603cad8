/*
 * Reads a logger firmware text file, parses its header line into versions and a note, and rejects
 * files whose header fails or whose lines are too long for one frame. Only the first problem found
 * is reported, as one sentence.
 */
#include "link/LoggerFirmwareFile.h"

#include <exception>

#include "base/NumberFormat.h"
#include "base/Strings.h"

namespace vizmo {

namespace {

bool TwoDigits(std::string_view text, std::size_t at, uint8_t& value) {
    // Needs two characters starting at at; near the end of the line it fails instead of reading
    // past it.
    if (at + 2 > text.size()) return false;
    const char a = text[at];
    const char b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    value = static_cast<uint8_t>((a - '0') * 10 + (b - '0'));
    return true;
}

}  // namespace

LoggerFirmwareHeader ReadLoggerFirmwareHeader(std::string_view line) {
    LoggerFirmwareHeader header;
    const std::size_t semicolon = line.find(';');
    // The note is kept even when the header turns out invalid.
    if (semicolon != std::string_view::npos) header.note = std::string(line.substr(semicolon + 1));
    const std::size_t star = line.find('*');
    if (line.find("TUP") == std::string_view::npos || star == std::string_view::npos) return header;
    // Digits start one, four and seven characters after the star, and the separators themselves
    // are not checked: in "TUPO*54.02.52" the star is at 4, giving 54, 2 and 52.
    header.valid = TwoDigits(line, star + 1, header.hw) && TwoDigits(line, star + 4, header.fw) &&
                   TwoDigits(line, star + 7, header.sub);
    return header;
}

LoggerFirmwareFile ReadLoggerFirmwareFile(const std::filesystem::path& file) {
    LoggerFirmwareFile result;
    try {
        result.lines = LoadTextLines(file);
    } catch (const std::exception& e) {
        result.problem =
            Format("Logger firmware file %s cannot be read: %s", file.string(), e.what());
        return result;
    }
    // An empty file leaves the header invalid and so reports the header problem.
    if (!result.lines.empty()) result.header = ReadLoggerFirmwareHeader(result.lines.front());
    if (!result.header.valid) {
        result.problem = Format("Logger firmware file %s has no valid header line (TUP*hh.MM.mm)",
                                file.string());
        return result;
    }
    for (std::size_t i = 0; i < result.lines.size(); ++i) {
        // Every line, the header included, is trimmed before measuring; the problem names the
        // first line that is too long, counting from 1.
        if (Trim(result.lines[i]).size() > kMaxLoggerFirmwareLine) {
            result.problem = Format(
                "Line %d of logger firmware file %s is longer than %d characters",
                static_cast<int>(i + 1), file.string(), static_cast<int>(kMaxLoggerFirmwareLine));
            return result;
        }
    }
    return result;
}

}  // namespace vizmo
