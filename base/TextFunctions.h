#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/ShortId.h"

namespace vizmo {

// Positions are 1-based, 0 meaning "not found", because the device protocol
// texts and the code that reads them count that way. Letter case is ASCII.

// Position of the first occurrence of sub in s, ignoring letter case; 0 when
// absent or when sub is empty.
int TextPosI(std::string_view sub, std::string_view s);

// Like TextPosI, but the search starts at position index of s; the result
// still counts from the start of s. 0 when sub or s is empty or index lies
// outside s (below 1 or past the end).
int TextPosIFrom(std::string_view sub, std::string_view s, int index);

// s from position index to the end; an index below 1 counts as 1, one past the
// end gives an empty text.
std::string TextRest(std::string_view s, int index);

// The part of s after the first sub (case-insensitive); empty when sub does not
// occur or is empty.
std::string TextAfter(std::string_view sub, std::string_view s);

// The part of s before the first sub (case-insensitive); s itself when sub does
// not occur or is empty.
std::string TextBefore(std::string_view sub, std::string_view s);

// "$hh;" for every byte of s, upper-case digits: "AB" gives "$41;$42;".
std::string TextToHexFields(std::string_view s);

// Two upper-case hexadecimal digits.
std::string ByteToHex(uint8_t b);

// "FF-NNNNNNNNNNNN*CC": byte 0, bytes 1 to 6, byte 7.
std::string IdToText(const ShortId& id);

// Dallas/Maxim 1-Wire CRC-8 (x^8 + x^5 + x^4 + 1, reflected, initial value 0)
// over the bytes in the order given.
uint8_t Crc8Maxim(const uint8_t* data, std::size_t size);

// The check byte of an identifier: the 1-Wire CRC-8 over bytes 0, 6, 5, 4, 3,
// 2, 1, i.e. the family byte followed by the number bytes from the end.
uint8_t IdCrc8(const ShortId& id);

// The first count bytes of s; all of s when count exceeds its length, empty
// when count is 0 or negative.
std::string LeftText(std::string_view s, int count);

// Replaces list with the pieces of s between occurrences of separator
// (case-sensitive). Empty pieces are kept only when allowEmpty is true, except
// a trailing empty piece, which is never added ("a;" gives just "a"). An empty
// separator leaves s whole.
void SplitText(std::string_view s, std::string_view separator, std::vector<std::string>& list,
               bool allowEmpty);

}  // namespace vizmo
