#pragma once

#include <cstdint>
#include <string_view>

namespace vizmo {

// Integer texts: optional blanks before, an optional sign, then decimal digits,
// or hexadecimal digits after a leading $ or 0x. Nothing may follow the digits.
// Hexadecimal values take the full unsigned range of the type and wrap, so
// "$FFFFFFFF" reads as -1.
bool TryStrToInt(std::string_view text, std::int32_t& value);
bool TryStrToInt64(std::string_view text, std::int64_t& value);

// These throw ConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);
std::int64_t StrToInt64(std::string_view text);

std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue);

// Float texts: blanks allowed at both ends, an optional sign, digits with the
// given decimal separator (the program-wide one unless named), an optional
// exponent (1E5, 1.5e-3). No thousands separators.
bool TryStrToFloat(std::string_view text, double& value);
bool TryStrToFloat(std::string_view text, double& value, char decimalSeparator);

// These throw ConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text);
double StrToFloat(std::string_view text, char decimalSeparator);

}  // namespace vizmo
