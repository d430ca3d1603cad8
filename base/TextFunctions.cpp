/*
 * Case-insensitive search and slicing with the 1-based positions the header describes, hexadecimal
 * formatting, and the 1-Wire check byte of a ShortId. The 1-based entry points convert to a
 * 0-based offset once and share FindIgnoringCase, which wraps std::search with an ASCII
 * case-folding comparison. The CRC table is computed at compile time by MakeCrc8Table, so
 * Crc8Maxim needs only one table lookup per byte.
 */
#include "base/TextFunctions.h"

#include <algorithm>
#include <array>

namespace vizmo {

namespace {

char ToUpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualIgnoringCase(char a, char b) {
    return ToUpperAscii(a) == ToUpperAscii(b);
}

// 0-based offset of the first case-insensitive match of sub in s at or after
// from, or npos.
std::size_t FindIgnoringCase(std::string_view sub, std::string_view s, std::size_t from) {
    // A start equal to s.size() is let through; it searches an empty range and gives npos.
    if (sub.empty() || from > s.size()) return std::string_view::npos;
    const auto hit = std::search(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(),
                                 sub.begin(), sub.end(), EqualIgnoringCase);
    return hit == s.end() ? std::string_view::npos : static_cast<std::size_t>(hit - s.begin());
}

constexpr std::array<uint8_t, 256> MakeCrc8Table() {
    std::array<uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        // Eight shift steps per index, with the reflected polynomial folded in on each carried-out
        // bit; each entry is the register value after feeding that byte into a zero register.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1U) ? (crc >> 1) ^ 0x8CU : crc >> 1;
        table[i] = static_cast<uint8_t>(crc);
    }
    return table;
}

constexpr std::array<uint8_t, 256> kCrc8Table = MakeCrc8Table();

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& out, uint8_t b) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0F];
}

}  // namespace

int TextPosI(std::string_view sub, std::string_view s) {
    return TextPosIFrom(sub, s, 1);
}

int TextPosIFrom(std::string_view sub, std::string_view s, int index) {
    // Positions past the end return 0 here, before the conversion to a 0-based offset; index 1
    // searches all of s.
    if (sub.empty() || s.empty() || index < 1 || static_cast<std::size_t>(index) > s.size()) {
        return 0;
    }
    const std::size_t at = FindIgnoringCase(sub, s, static_cast<std::size_t>(index - 1));
    // The 0-based hit is turned back into a 1-based position: a match at offset 0 returns 1.
    return at == std::string_view::npos ? 0 : static_cast<int>(at + 1);
}

std::string TextRest(std::string_view s, int index) {
    const std::size_t from = index < 1 ? 0 : static_cast<std::size_t>(index - 1);
    return from >= s.size() ? std::string() : std::string(s.substr(from));
}

std::string TextAfter(std::string_view sub, std::string_view s) {
    const std::size_t at = FindIgnoringCase(sub, s, 0);
    // An empty sub makes FindIgnoringCase return npos, hence an empty result.
    return at == std::string_view::npos ? std::string() : std::string(s.substr(at + sub.size()));
}

std::string TextBefore(std::string_view sub, std::string_view s) {
    const std::size_t at = FindIgnoringCase(sub, s, 0);
    return std::string(at == std::string_view::npos ? s : s.substr(0, at));
}

std::string TextToHexFields(std::string_view s) {
    std::string out;
    out.reserve(s.size() * 4);
    for (const char c : s) {
        out += '$';
        AppendHex(out, static_cast<uint8_t>(c));
        out += ';';
    }
    return out;
}

std::string ByteToHex(uint8_t b) {
    std::string out;
    AppendHex(out, b);
    return out;
}

std::string IdToText(const ShortId& id) {
    std::string out;
    // Two digits, a dash, twelve digits, an asterisk and two digits make 18 characters.
    out.reserve(18);
    AppendHex(out, id[0]);
    out += '-';
    for (std::size_t i = 1; i <= 6; ++i) AppendHex(out, id[i]);
    out += '*';
    AppendHex(out, id[7]);
    return out;
}

uint8_t Crc8Maxim(const uint8_t* data, std::size_t size) {
    uint8_t crc = 0;
    // Folding each byte into the register and looking the result up replaces eight bit steps per
    // byte; with no bytes the result is 0.
    for (std::size_t i = 0; i < size; ++i) crc = kCrc8Table[crc ^ data[i]];
    return crc;
}

uint8_t IdCrc8(const ShortId& id) {
    const std::array<uint8_t, 7> ordered{id[0], id[6], id[5], id[4], id[3], id[2], id[1]};
    return Crc8Maxim(ordered.data(), ordered.size());
}

std::string LeftText(std::string_view s, int count) {
    if (count <= 0) return std::string();
    // substr clamps count to the length of s, so a count past the end copies all of s.
    return std::string(s.substr(0, static_cast<std::size_t>(count)));
}

void SplitText(std::string_view s, std::string_view separator, std::vector<std::string>& list,
               bool allowEmpty) {
    // The list is emptied even when s or separator is empty, so no earlier pieces survive.
    list.clear();
    if (!separator.empty()) {
        for (std::size_t at = s.find(separator); at != std::string_view::npos;
             at = s.find(separator)) {
            if (at > 0 || allowEmpty) list.emplace_back(s.substr(0, at));
            // Each search restarts at the front of the shrinking view; with allowEmpty false,
            // ";;a" gives just "a".
            s.remove_prefix(at + separator.size());
        }
    }
    // An empty s therefore leaves the list empty.
    if (!s.empty()) list.emplace_back(s);
}

}  // namespace vizmo
