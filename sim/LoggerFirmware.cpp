/*
 * Models a logger receiving a firmware file through a filter placed ahead of its command table.
 * The filter answers the header and the firmware lines with single raw bytes and records what it
 * accepted or refused. On install it copies the file's version into the logger's config, so the
 * identity answer reports it. Refusals are queued by line index and used up one at a time.
 */
#include "sim/LoggerFirmware.h"

#include <string_view>

namespace vizmo::sim {

namespace {

constexpr char kAccepted = '\x7F';
constexpr std::string_view kEndOfFileRecord = ":00000001FF";

bool TwoDigits(std::string_view text, std::size_t at, int& value) {
    if (at + 2 > text.size()) return false;
    const char a = text[at];
    const char b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    value = (a - '0') * 10 + (b - '0');
    return true;
}

// The version a header line announces; false when the line is no header.
bool HeaderVersion(std::string_view line, int& major, int& minor) {
    // For "TUPO*54.02.52", star is 4: hardware is read at 5, major at 8 (02) and minor at 11 (52);
    // the separators between them are not checked.
    const std::size_t star = line.find('*');
    int hardware = 0;
    return line.find("TUP") != std::string_view::npos && star != std::string_view::npos &&
           TwoDigits(line, star + 1, hardware) && TwoDigits(line, star + 4, major) &&
           TwoDigits(line, star + 7, minor);
}

Reply RawByte(char b) {
    return Reply{ReplyFrame{ReplyFrame::Type::Raw, std::string(1, b)}};
}

}  // namespace

std::optional<Reply> LoggerFirmwareWrite::Filter(Logger& logger, const std::string& command) {
    int major = 0;
    int minor = 0;
    const bool header = HeaderVersion(command, major, minor);
    // Outside a write only a header is taken here; everything else goes on to the command table.
    if (!header && !writing_) return std::nullopt;
    if (!header && logger.HasCommand(Logger::KeyOf(command))) {
        // The program talks to the logger again: the write is over.
        Install(logger);
        return std::nullopt;
    }
    // A line's index is the number of lines accepted so far, so a refused line keeps its index
    // when it is sent again.
    const int index = header ? 0 : static_cast<int>(accepted_.size());
    if (auto it = refusals_.find(index); it != refusals_.end()) {
        refused_.emplace_back(index, it->second);
        const auto code = static_cast<char>(it->second);
        refusals_.erase(it);
        return RawByte(code);
    }
    // A header that arrives mid-write restarts the write and drops the lines accepted so far.
    if (header) {
        writing_ = true;
        major_ = major;
        minor_ = minor;
        accepted_.clear();
    }
    accepted_.push_back(command);
    if (command == kEndOfFileRecord) Install(logger);
    return RawByte(kAccepted);
}

void LoggerFirmwareWrite::RefuseLine(int index, uint8_t code) {
    refusals_.emplace(index, code);
}

void LoggerFirmwareWrite::Install(Logger& logger) {
    writing_ = false;
    logger.Config().fwMajor = major_;
    logger.Config().fwMinor = minor_;
    ++installed_;
}

LoggerFirmwareWrite* FirmwareWriteOf(Logger& logger) {
    return dynamic_cast<LoggerFirmwareWrite*>(logger.Filter());
}

}  // namespace vizmo::sim
