#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/LoggerModel.h"

namespace vizmo::sim {

// A logger taking a firmware file line by line, each line arriving as a
// logger command. Every simulated logger has one (Adapter::AttachLogger
// installs it); FirmwareWriteOf finds it.
//
// A line holding "TUP" and a version after its first "*" ("TUPO*54.02.52;note":
// hardware, major, minor, two digits each) starts a write. While writing,
// every line that is no command of the logger is a firmware line. Each line is
// answered with the raw byte 0x7F (accepted), or with the refusal code set for
// it by RefuseLine (0x01 or 0xFE: send it again after the next platform
// touch). The write ends, and the logger reports the file's version in its
// identity answer from then on, at an end-of-file record (":00000001FF") or at
// the first ordinary command after the lines, when the logger restarts into
// the new firmware.
class LoggerFirmwareWrite : public CommandFilter {
  public:
    std::optional<Reply> Filter(Logger& logger, const std::string& command) override;

    // The next attempt at line `index` of the write (0 = the header line) is
    // refused with `code` instead of accepted; once per call.
    void RefuseLine(int index, uint8_t code);

    bool Writing() const { return writing_; }
    // The lines of the current or last write, as accepted, in order.
    const std::vector<std::string>& Accepted() const { return accepted_; }
    // Refusals sent so far, as (line index, code).
    const std::vector<std::pair<int, uint8_t>>& Refused() const { return refused_; }
    // Writes that ended with a new firmware in place.
    int Installed() const { return installed_; }

  private:
    void Install(Logger& logger);

    bool writing_ = false;
    int major_ = 0;
    int minor_ = 0;
    std::vector<std::string> accepted_;
    std::multimap<int, uint8_t> refusals_;
    std::vector<std::pair<int, uint8_t>> refused_;
    int installed_ = 0;
};

// The logger's firmware write model, or null when it has none.
LoggerFirmwareWrite* FirmwareWriteOf(Logger& logger);

}  // namespace vizmo::sim
