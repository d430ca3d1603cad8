#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vizmo::sim {

// One data word as the adapter's boot loader takes it.
struct BootWrite {
    uint16_t address = 0;
    uint16_t data = 0;
};

// Reads an 8-byte boot-loader frame meant for an adapter of `hardware`:
//   0  hardware version             4  high byte of the data, nibbles swapped
//   1  255 - low byte of the address 5  255 - low byte of the data
//   2  high byte of the address,    6  any byte
//      nibbles swapped              7  1-Wire CRC-8 over bytes 0 to 6
//   3  sum of the four address and data bytes, mod 256
// False when the frame is for other hardware or a check byte does not match.
bool ReadBootFrame(const std::array<uint8_t, 8>& frame, uint8_t hardware, BootWrite& write);

// The 1-Wire CRC-8 (x^8 + x^5 + x^4 + 1, reflected, initial 0).
uint8_t OneWireCrc8(const uint8_t* data, std::size_t size);

}  // namespace vizmo::sim
