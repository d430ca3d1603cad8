/*
 * Pairs each harness name with its body in one fixed table, so the replay test and any other
 * caller see the same ten entries in the same order.
 */
#include "fuzz/Harnesses.h"

#include <array>

namespace vizmo::fuzz {

std::span<const Harness> AllHarnesses() {
    static constexpr std::array<Harness, 10> kAll = {{
        {"answer_frames", AnswerFrames},
        {"logger_transaction", LoggerTransaction},
        {"logger_answers", LoggerAnswers},
        {"safe_line", SafeLine},
        {"download_packet", DownloadPacket},
        {"data_file", DataFile},
        {"data_lines", DataLines},
        {"config_file", ConfigFile},
        {"firmware_container", FirmwareContainer},
        {"logger_firmware", LoggerFirmware},
    }};
    // The array is static, so the returned span stays valid after the call.
    return kAll;
}

}  // namespace vizmo::fuzz
