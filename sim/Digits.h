#pragma once

#include <charconv>
#include <string>

namespace vizmo::sim {

// Upper-case hexadecimal with at least `digits` digits, zero-padded (as
// printf's "%0*X"). The simulator formats every field of every answer with
// these, so they avoid the printf machinery.
inline std::string Hex(unsigned value, int digits) {
    char buf[16];
    const auto end = std::to_chars(buf, buf + sizeof buf, value, 16).ptr;
    std::string out(static_cast<std::size_t>(end - buf), '0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = buf[i];
        out[i] = c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (static_cast<int>(out.size()) < digits)
        out.insert(0, static_cast<std::size_t>(digits) - out.size(), '0');
    return out;
}

// Decimal with at least `digits` characters, zero-padded after the sign (as
// printf's "%0*d").
inline std::string Dec(int value, int digits) {
    char buf[16];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    std::string out(buf, end);
    if (static_cast<int>(out.size()) < digits)
        out.insert(value < 0 ? 1 : 0, static_cast<std::size_t>(digits) - out.size(), '0');
    return out;
}

}  // namespace vizmo::sim
