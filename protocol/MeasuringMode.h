#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Measuring-mode codes as the logger reports and accepts them ("M=" plus two
// hexadecimal digits), their display names, and the mapping from the window's
// mode list to codes.

namespace vizmo {

inline constexpr uint8_t kModeHourly = 0;
inline constexpr uint8_t kModeBasic = 1;
inline constexpr uint8_t kModeMeteo = 2;
inline constexpr uint8_t kModeSmart = 3;
inline constexpr uint8_t kModeIntensive = 4;
inline constexpr uint8_t kModeExperiment = 8;
// Set by a command of its own, never through the window's mode list.
inline constexpr uint8_t kModeVadlec = 0x28;
// Measuring is switched off; the low four bits still name the mode.
inline constexpr uint8_t kModeOffBit = 0x80;
// Stored when the logger's mode answer could not be decoded.
inline constexpr uint8_t kModeUnreadable = 255;

// The window's mode list has no such entry.
class WrongModeError : public std::runtime_error {
  public:
    WrongModeError() : std::runtime_error("Wrong measurement mode") {}
};

// Display name of a mode code: "Basic", "Off Basic", "Vadlec", "Unknown", ...
std::string ModeName(uint8_t code);

// Code for an index of the window's mode list ("Basic", "Meteo", "Smart",
// "Intensive", "Experiment", "Hour"); -1 (nothing selected) gives Hourly.
// Throws WrongModeError for any other index.
uint8_t ModeIndexToCode(int index);

}  // namespace vizmo
