#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Small readers for the fixed-position fields of logger answers.
//
// Positions are 1-based and a field is `count` characters from `start`, cut
// the way the answers are counted: a start below 1 counts as 1, and a field
// running past the end of the text is shortened (possibly to nothing). None of
// these readers throws; a field that does not read gives the documented
// failure value instead, because a half-understood answer must not stop the
// worker.
//
// A hexadecimal field is the field with "$" put in front of it and read by the
// program's integer parser, so "1F" and "1f" read, while " 1F", "-1" or an
// empty field do not. A decimal field is read by the same parser as it stands:
// blanks before it and a sign are allowed, and a leading "$" makes it
// hexadecimal.

namespace vizmo {

// The `count` characters of s from 1-based position `start` (see above).
std::string MidText(std::string_view s, int start, int count);

// The field as a number; false (value untouched) when it does not read.
bool TryReadDecField(std::string_view s, int start, int count, std::int32_t& value);
bool TryReadHexField(std::string_view s, int start, int count, std::int32_t& value);

// Decimal field, low 8 bits; 0 when it does not read.
std::uint8_t ReadDecByte(std::string_view s, int start, int count);
// Hexadecimal field, low 8 bits; 0 when it does not read.
std::uint8_t ReadHexByte(std::string_view s, int start, int count);
// Hexadecimal field; 0 when it does not read.
std::int32_t ReadHexInt(std::string_view s, int start, int count);
// Decimal field; 2000 when it does not read (the year fields fall back to a
// plausible century this way).
std::int32_t ReadDecInt(std::string_view s, int start, int count);

// A 24-bit memory address from a pointer answer such as "@S=$01A2F8": the three
// two-digit hexadecimal bytes after "=$", high byte first. A byte that does
// not read counts as 0.
std::uint32_t ReadAddress(std::string_view answer);

// Degrees Celsius from a temperature code: the low 12 bits are a two's
// complement count of sixteenths of a degree (0x190 is 25.0, 0xFFF is -0.0625,
// 0x800 is -128.0). Higher bits are ignored; every code is a valid reading.
double TempFromCode(std::int32_t code);

}  // namespace vizmo
