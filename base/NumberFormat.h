#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/FormatSettings.h"

namespace vizmo {

// A format text did not fit its arguments: an unknown directive, a missing
// argument, or an argument of the wrong kind (a text for %d, a float for %x).
class FormatError : public std::invalid_argument {
  public:
    explicit FormatError(const std::string& msg) : std::invalid_argument(msg) {}
};

// One argument of Format. Texts are held as views, so an argument must not
// outlive the call it is made for (temporaries in the call are fine).
class FormatArg {
  public:
    enum class Kind { Integer, Float, Text };

    template <std::integral T>
    requires(!std::same_as<T, bool>) FormatArg(T v)  // NOLINT(google-explicit-constructor)
        : kind_(Kind::Integer),
          int_(static_cast<std::int64_t>(v)),
          unsigned_(std::unsigned_integral<T>),
          narrow_(sizeof(T) <= 4) {}

    template <std::floating_point T>
    FormatArg(T v) : kind_(Kind::Float), float_(static_cast<double>(v)) {}  // NOLINT

    FormatArg(const char* s) : kind_(Kind::Text), text_(s ? s : "") {}  // NOLINT
    FormatArg(std::string_view s) : kind_(Kind::Text), text_(s) {}      // NOLINT
    FormatArg(const std::string& s) : kind_(Kind::Text), text_(s) {}    // NOLINT

    Kind kind() const { return kind_; }
    std::int64_t integer() const { return int_; }
    double floating() const { return float_; }
    std::string_view text() const { return text_; }
    // Where the value came from: an unsigned type prints without a sign, and a
    // negative value of a type of at most 32 bits prints as 8 hex digits.
    bool isUnsigned() const { return unsigned_; }
    bool isNarrow() const { return narrow_; }

  private:
    Kind kind_;
    std::int64_t int_ = 0;
    double float_ = 0.0;
    std::string_view text_;
    bool unsigned_ = false;
    bool narrow_ = false;
};

// Directives: %[index:][-][width][.prec]type with type one of d u x s f e g n
// (letters in either case) and %% for a percent sign; width, precision and
// index may be * to take them from the next integer argument.
//   d, u    decimal; a precision pads with zeros to that many digits
//   x       hexadecimal with upper-case digits; a precision pads with zeros
//   s       text; a precision cuts it to that many characters
//   f       fixed point, 2 decimals unless a precision is given
//   n       like f, with thousands separators
//   e       scientific, precision = significant digits (15 by default)
//   g       shortest general form with precision significant digits (15)
// A width right-aligns with blanks ('-' left-aligns) and never cuts a longer
// value. Integers are accepted by the float directives; anything else that
// does not fit throws FormatError.
std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args);
std::string Format(const FormatSettings& settings, std::string_view fmt,
                   std::initializer_list<FormatArg> args);

template <typename... Args>
requires(std::constructible_from<FormatArg, const Args&>&&...) std::string
    Format(std::string_view fmt, const Args&... args) {
    return Format(fmt, {FormatArg(args)...});
}

template <typename... Args>
requires(std::constructible_from<FormatArg, const Args&>&&...) std::string
    Format(const FormatSettings& settings, std::string_view fmt, const Args&... args) {
    return Format(settings, fmt, {FormatArg(args)...});
}

// Shortest general form with at most 15 significant digits: 21.5625, 20, -1,
// 0.0001, 1E-5, 1.5E20. NaN and infinities give NAN, INF and -INF.
std::string FloatToStr(double value);
std::string FloatToStr(double value, char decimalSeparator);

std::string IntToStr(std::int64_t value);

// Upper-case hexadecimal, zero-padded to at least `digits` digits.
std::string IntToHex(std::uint64_t value, int digits);

// A negative value of 32 bits or less prints as its 32-bit pattern
// (IntToHex(-1, 4) gives FFFFFFFF), not as 16 digits.
template <std::signed_integral T>
requires(sizeof(T) <= 4) std::string IntToHex(T value, int digits) {
    return IntToHex(static_cast<std::uint64_t>(static_cast<std::uint32_t>(value)), digits);
}

// Fixed point with exactly `decimals` decimals. The value is first taken to 15
// significant digits and then rounded half away from zero, so 2.5 with no
// decimals gives 3 and 2.675 with two gives 2.68.
std::string FormatFloatFixed(double value, int decimals, char decimalSeparator);

}  // namespace vizmo
