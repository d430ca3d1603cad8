/*
 * Reads the short session answers by cutting out the text after "=" or "/" and parsing it, as
 * hexadecimal through a "$" prefix to TryStrToInt where a number is wanted; each reader falls back
 * to a flag, 0 or an error text instead of throwing.
 */
#include "protocol/SmallAnswers.h"

#include "base/NumberFormat.h"
#include "base/NumberParse.h"
#include "base/TextFunctions.h"
#include "protocol/FieldReaders.h"

namespace vizmo {

namespace {

// Value of one hexadecimal digit in either case, or -1 for any other character; only the mode
// fallback below uses it.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// MidText counts from 1, so this is the first 8 characters after "="; "@#=9412345678" gives
// "94123456" and an answer without "=" gives "".
std::string SerialFromReply(std::string_view answer) {
    return MidText(TextAfter("=", answer), 1, 8);
}

// The decimal reading is tried first; "9412345A" passes only through the "$" form, and an empty
// serial fails both.
bool IsSerialText(std::string_view serial) {
    std::int32_t v = 0;
    return TryStrToInt(serial, v) || TryStrToInt("$" + std::string(serial), v);
}

std::string SerialErrorText(std::string_view serial) {
    return Format("Cannot convert %s to serial", serial);
}

ModeReply ParseModeReply(std::string_view answer) {
    ModeReply r;
    r.digits = MidText(TextAfter("=", answer), 1, 2);
    std::int32_t v = 0;
    r.ok = TryStrToInt("$" + r.digits, v);
    if (r.ok) {
        r.code = static_cast<std::uint8_t>(v & 0xFF);
        return r;
    }
    // The fallback takes the leading hexadecimal digits: "1X" gives 1 and "X1" gives 0; with two
    // digits at most the value stays within a byte.
    int leading = 0;
    for (const char c : r.digits) {
        const int digit = hexValue(c);
        if (digit < 0) break;
        leading = leading * 16 + digit;
    }
    r.code = static_cast<std::uint8_t>(leading);
    r.error = Format("Cannot decode mode to %s", r.digits);
    return r;
}

bool LedLitFromReply(std::string_view answer) {
    return TextAfter("=", answer) == "01";
}

bool TryDendroFromReply(std::string_view answer, std::int32_t& value) {
    if (answer.find('/') == std::string_view::npos) return false;
    return TryStrToInt("$" + TextAfter("/", answer), value);
}

std::int32_t HumFromReply(std::string_view answer) {
    std::int32_t v = 0;
    return TryStrToInt("$" + TextAfter("=", answer), v) ? v : 0;
}

}  // namespace vizmo
