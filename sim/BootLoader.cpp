/*
 * Decodes and checks the 8-byte frames of the adapter's boot loader. A frame yields an address and
 * a data word only when its hardware byte, its 1-Wire CRC-8 and its sum byte all match.
 */
#include "sim/BootLoader.h"

namespace vizmo::sim {

namespace {

uint8_t SwapNibbles(uint8_t b) {
    return static_cast<uint8_t>((b << 4) | (b >> 4));
}

}  // namespace

uint8_t OneWireCrc8(const uint8_t* data, std::size_t size) {
    uint8_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 1U) ? (crc >> 1) ^ 0x8CU : crc >> 1);
    }
    return crc;
}

bool ReadBootFrame(const std::array<uint8_t, 8>& frame, uint8_t hardware, BootWrite& write) {
    if (frame[0] != hardware || OneWireCrc8(frame.data(), 7) != frame[7]) return false;
    const auto aLow = static_cast<uint8_t>(255 - frame[1]);
    const uint8_t aHigh = SwapNibbles(frame[2]);
    const uint8_t dHigh = SwapNibbles(frame[4]);
    const auto dLow = static_cast<uint8_t>(255 - frame[5]);
    // The sum is taken over the decoded address and data bytes, mod 256, not over the bytes as
    // sent.
    if (static_cast<uint8_t>(aLow + aHigh + dLow + dHigh) != frame[3]) return false;
    write.address = static_cast<uint16_t>(aHigh << 8 | aLow);
    write.data = static_cast<uint16_t>(dHigh << 8 | dLow);
    return true;
}

}  // namespace vizmo::sim
