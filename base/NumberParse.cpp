/*
 * Turns text into 32- and 64-bit integers and doubles, either reporting failure through a bool
 * (the Try forms and StrToIntDef) or throwing ConvertError. Every integer form goes through
 * parseInteger, which builds the magnitude in 64 unsigned bits with an overflow check before each
 * digit, then negates and sign-extends to the requested width. The float forms check the grammar
 * by hand and copy the text into a buffer with '.' as separator for std::from_chars. Overloads
 * without a separator use DecimalSeparator().
 */
#include "NumberParse.h"

#include <charconv>
#include <string>
#include <system_error>

#include "Errors.h"
#include "FormatSettings.h"

namespace vizmo {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads an integer of at most `bits` bits. Decimal values must fit the signed
// range; hexadecimal ones may use the whole unsigned range and are then taken
// as the two's complement pattern.
bool parseInteger(std::string_view text, unsigned bits, std::int64_t& value) {
    // Only leading blanks are skipped; a trailing blank reaches the digit loop and fails it.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with no digits after it, or an empty text, is rejected here.
    if (i == text.size()) return false;

    const std::uint64_t unsignedMax =
        bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    // Decimal magnitude limit: the signed maximum, one more for a negative value.
    const std::uint64_t decimalMax = (std::uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
    const std::uint64_t limit = hex ? unsignedMax : decimalMax;
    const unsigned base = hex ? 16 : 10;

    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = hex ? hexValue(text[i]) : (isDigit(text[i]) ? text[i] - '0' : -1);
        if (digit < 0) return false;
        // Tests magnitude * base + digit <= limit without overflowing: for 32-bit decimal
        // "2147483648", magnitude 214748364 exceeds (2147483647 - 8) / 10 = 214748363, so it
        // fails.
        if (magnitude > (limit - static_cast<unsigned>(digit)) / base) return false;
        magnitude = magnitude * base + static_cast<unsigned>(digit);
    }
    // Unsigned negation wraps, giving the two's complement pattern of the magnitude.
    std::uint64_t pattern = negative ? std::uint64_t{0} - magnitude : magnitude;
    if (bits < 64) {
        pattern &= unsignedMax;
        // Sign-extend from `bits` bits.
        const std::uint64_t signBit = std::uint64_t{1} << (bits - 1);
        // For 32 bits, "$FFFFFFFF" has the sign bit set, so the upper 32 bits are filled and the
        // value is -1.
        if (pattern & signBit) pattern |= ~unsignedMax;
    }
    value = static_cast<std::int64_t>(pattern);
    return true;
}

[[noreturn]] void notAnInteger(std::string_view text) {
    throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace

bool TryStrToInt(std::string_view text, std::int32_t& value) {
    std::int64_t v = 0;
    if (!parseInteger(text, 32, v)) return false;
    // After sign-extension v already lies in the 32-bit range, so the narrowing keeps its value.
    value = static_cast<std::int32_t>(v);
    return true;
}

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
    return parseInteger(text, 64, value);
}

std::int32_t StrToInt(std::string_view text) {
    std::int32_t v = 0;
    if (!TryStrToInt(text, v)) notAnInteger(text);
    return v;
}

std::int64_t StrToInt64(std::string_view text) {
    std::int64_t v = 0;
    if (!TryStrToInt64(text, v)) notAnInteger(text);
    return v;
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue) {
    std::int32_t v = 0;
    // Any failure, overflow included, yields the default.
    return TryStrToInt(text, v) ? v : defaultValue;
}

bool TryStrToFloat(std::string_view text, double& value) {
    return TryStrToFloat(text, value, DecimalSeparator());
}

bool TryStrToFloat(std::string_view text, double& value, char decimalSeparator) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;

    // Check the grammar ourselves and rewrite the separator as '.', so the
    // conversion never depends on the process locale.
    std::string normal;
    // Decimal exponent of the leading non-zero digit without the exponent
    // part, to tell an overflow from an underflow when the value does not fit.
    long long leadExponent = 0;
    bool seenNonZero = false;
    std::size_t i = begin;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') normal.push_back('-');
        ++i;
    }
    std::size_t mantissaDigits = 0;
    while (i < end && isDigit(text[i])) {
        if (seenNonZero) {
            // Each integer digit after the first non-zero one raises the exponent: "123" gives 2.
            ++leadExponent;
        } else if (text[i] != '0') {
            seenNonZero = true;
        }
        normal.push_back(text[i++]);
        ++mantissaDigits;
    }
    if (i < end && text[i] == decimalSeparator) {
        normal.push_back('.');
        ++i;
        while (i < end && isDigit(text[i])) {
            if (!seenNonZero) {
                // Each fractional digit up to and including the first non-zero one lowers it:
                // "0.001" gives -3, matching 1E-3.
                --leadExponent;
                seenNonZero = text[i] != '0';
            }
            normal.push_back(text[i++]);
            ++mantissaDigits;
        }
    }
    // At least one digit is needed on either side of the separator: "5." and ".5" pass, "." and
    // "-" fail.
    if (mantissaDigits == 0) return false;
    long long exponent = 0;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        normal.push_back('e');
        ++i;
        bool negativeExponent = false;
        if (i < end && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            normal.push_back(text[i++]);
        }
        std::size_t exponentDigits = 0;
        while (i < end && isDigit(text[i])) {
            // Accumulation stops once the exponent is large so the long long cannot overflow; the
            // digits still go into the buffer, so from_chars sees the full exponent.
            if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
            normal.push_back(text[i++]);
            ++exponentDigits;
        }
        if (exponentDigits == 0) return false;
        if (negativeExponent) exponent = -exponent;
    }
    // Anything left over, such as a thousands separator or a second separator, fails the text.
    if (i != end) return false;

    double v = 0.0;
    const char* first = normal.data();
    const char* last = first + normal.size();
    const auto res = std::from_chars(first, last, v);
    if (res.ptr != last) return false;
    if (res.ec == std::errc::result_out_of_range) {
        // Too small to hold reads as zero; too large to hold is an error.
        if (leadExponent + exponent > 0) return false;
        // The sign of the text is kept on the zero.
        v = normal[0] == '-' ? -0.0 : 0.0;
    } else if (res.ec != std::errc()) {
        return false;
    }
    value = v;
    return true;
}

double StrToFloat(std::string_view text) {
    return StrToFloat(text, DecimalSeparator());
}

double StrToFloat(std::string_view text, char decimalSeparator) {
    double v = 0.0;
    if (!TryStrToFloat(text, v, decimalSeparator)) {
        throw ConvertError("'" + std::string(text) + "' is not a valid floating point value");
    }
    return v;
}

}  // namespace vizmo
