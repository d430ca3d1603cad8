#pragma once

#include <array>
#include <cstdint>

namespace vizmo {

// The 8-byte identifier of an adapter or logger: a family byte, six number
// bytes and a CRC-8 check byte.
using ShortId = std::array<uint8_t, 8>;

}  // namespace vizmo
