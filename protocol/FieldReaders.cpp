/*
 * Implements the fixed-position readers with two pieces. MidText does the 1-based cutting, and
 * TryStrToInt parses the result: decimal as it stands, or hexadecimal when a "$" is put in front.
 * The Read* functions wrap the Try* ones and return their own failure value when the field does
 * not read.
 */
#include "protocol/FieldReaders.h"

#include "base/NumberParse.h"
#include "base/TextFunctions.h"

namespace vizmo {

std::string MidText(std::string_view s, int start, int count) {
    // A start below 1 is clamped, so MidText("C=2024", 0, 1) gives "C". substr shortens a count
    // that runs past the end, so MidText("C=2024", 3, 9) gives "2024".
    if (start < 1) start = 1;
    const auto from = static_cast<std::size_t>(start - 1);
    if (count <= 0 || from >= s.size()) return {};
    return std::string(s.substr(from, static_cast<std::size_t>(count)));
}

bool TryReadDecField(std::string_view s, int start, int count, std::int32_t& value) {
    return TryStrToInt(MidText(s, start, count), value);
}

bool TryReadHexField(std::string_view s, int start, int count, std::int32_t& value) {
    // The "$" is put in front even of an empty field. "$" alone does not read, so an empty or
    // out-of-range field fails rather than giving 0.
    return TryStrToInt("$" + MidText(s, start, count), value);
}

std::uint8_t ReadDecByte(std::string_view s, int start, int count) {
    std::int32_t v = 0;
    // Only the low byte is kept, so a three-digit field such as hexadecimal "1FF" (511) gives
    // 0xFF.
    return TryReadDecField(s, start, count, v) ? static_cast<std::uint8_t>(v & 0xFF) : 0;
}

std::uint8_t ReadHexByte(std::string_view s, int start, int count) {
    std::int32_t v = 0;
    return TryReadHexField(s, start, count, v) ? static_cast<std::uint8_t>(v & 0xFF) : 0;
}

std::int32_t ReadHexInt(std::string_view s, int start, int count) {
    std::int32_t v = 0;
    return TryReadHexField(s, start, count, v) ? v : 0;
}

std::int32_t ReadDecInt(std::string_view s, int start, int count) {
    std::int32_t v = 0;
    return TryReadDecField(s, start, count, v) ? v : 2000;
}

std::uint32_t ReadAddress(std::string_view answer) {
    // After "=" comes "$" and then the digits, hence positions 2, 4 and 6.
    const std::string rest = TextAfter("=", answer);
    return (std::uint32_t{ReadHexByte(rest, 2, 2)} << 16) |
           (std::uint32_t{ReadHexByte(rest, 4, 2)} << 8) | std::uint32_t{ReadHexByte(rest, 6, 2)};
}

double TempFromCode(std::int32_t code) {
    // Sign-extend the 12-bit pattern; the division by 16 is exact in a double.
    int v = static_cast<int>(static_cast<std::uint32_t>(code) & 0xFFF);
    if (v & 0x800) v -= 0x1000;
    return v / 16.0;
}

}  // namespace vizmo
