#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Short answers of the session loops: serial ("#"), measuring mode ("M"), LED
// ("L") and the dendrometer / moisture reading ("H"). None of these throws.

namespace vizmo {

// "@#=94123456": the 8 characters after "=" (fewer when the answer is short),
// untrimmed; callers that trim do so before checking them.
std::string SerialFromReply(std::string_view answer);

// A serial is accepted when it reads as a decimal number or, with "$" put in
// front, as a hexadecimal one ("9412345A").
bool IsSerialText(std::string_view serial);

// "Cannot convert %s to serial" for a serial that is not accepted.
std::string SerialErrorText(std::string_view serial);

struct ModeReply {
    std::string digits;  // the 2 characters after "="
    bool ok = false;     // they are a hexadecimal number
    // The code: the number when ok, otherwise the value of the leading
    // hexadecimal digits (0 when there are none), as the mode step stores it.
    std::uint8_t code = 0;
    std::string error;  // "Cannot decode mode to %s" when not ok
};

// "@M=01".
ModeReply ParseModeReply(std::string_view answer);

// "@L=01": lit exactly when the text after "=" is "01".
bool LedLitFromReply(std::string_view answer);

// Dendrometer answer "@H=0000/0ABC": the hexadecimal number after "/"; false
// when there is no "/" or the text after it is not a number.
bool TryDendroFromReply(std::string_view answer, std::int32_t& value);

// Moisture answer of a soil logger "@H=0ABC": the text after "=" as a
// hexadecimal number, 0 when it is not one.
std::int32_t HumFromReply(std::string_view answer);

}  // namespace vizmo
