#include "protocol/MeasuringMode.h"

#include <array>

namespace vizmo {

std::string ModeName(uint8_t code) {
    // Only the low four bits name the mode once measuring is off, so 0xA8 is
    // "Off Experiment" even though 0x28 alone is the Vadlec mode.
    if (code & kModeOffBit) return "Off " + ModeName(code & 0x0F);
    switch (code) {
        case kModeHourly:
            return "Hourly";
        case kModeBasic:
            return "Basic";
        case kModeMeteo:
            return "Meteo";
        case kModeSmart:
            return "Smart";
        case kModeIntensive:
            return "Intensive";
        case kModeExperiment:
            return "Experiment";
        case kModeVadlec:
            return "Vadlec";
        default:
            return "Unknown";
    }
}

uint8_t ModeIndexToCode(int index) {
    static constexpr std::array<uint8_t, 6> kListCodes = {
        kModeBasic, kModeMeteo, kModeSmart, kModeIntensive, kModeExperiment, kModeHourly};
    if (index == -1) return kModeHourly;
    if (index < 0 || index >= static_cast<int>(kListCodes.size())) throw WrongModeError();
    return kListCodes[static_cast<std::size_t>(index)];
}

}  // namespace vizmo
