#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vizmo {

// A logger firmware file is text: a header line, then lines the logger's boot
// loader takes one by one, each sent as one logger command frame.
//
// Header line (the first line): it contains "TUP"; after its first "*" stand
// the hardware version (two decimal digits), one separator, the firmware major
// version (two digits), one separator and the minor version (two digits); the
// text after the first ";" is a free note. "TUPO*54.02.52;spring release".
struct LoggerFirmwareHeader {
    bool valid = false;  // "TUP" present and all three versions two decimal digits
    uint8_t hw = 0;
    uint8_t fw = 0;
    uint8_t sub = 0;
    std::string note;
};

LoggerFirmwareHeader ReadLoggerFirmwareHeader(std::string_view line);

// The longest line (after trimming) that fits one logger command frame.
inline constexpr std::size_t kMaxLoggerFirmwareLine = 96;

// A logger firmware file read and checked before anything is sent.
struct LoggerFirmwareFile {
    std::vector<std::string> lines;  // as in the file, untrimmed
    LoggerFirmwareHeader header;
    // Empty when the file can be sent; otherwise why not, as one sentence.
    std::string problem;
};

// Reads the file and checks its header line and that every line fits a frame.
// Never throws; an unreadable file is a problem like any other.
LoggerFirmwareFile ReadLoggerFirmwareFile(const std::filesystem::path& file);

}  // namespace vizmo
