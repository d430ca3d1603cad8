#pragma once

#include <cstdint>

namespace vizmo::sim {

// Bytes of the adapter's frames on the wire, shared by the adapter model and
// the generator of unreadable answers so that both speak the same framing.
inline constexpr uint8_t kCr = 0x0D;           // ends a text frame
inline constexpr uint8_t kMore = 0x7F;         // ends a part with more to come
inline constexpr uint8_t kLast = 0x00;         // ends the last part
inline constexpr uint8_t kTimeoutCode = 0xFE;  // the logger did not answer in time

}  // namespace vizmo::sim
