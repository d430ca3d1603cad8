/*
 * Turns numbers into text for Format and the helpers at the end. Each float first becomes sign,
 * significant digits and decimal exponent at 15 digits in toDecimal, is rounded on those decimal
 * digits by roundDigits, and is then laid out by fixed, general or scientific with the chosen
 * decimal separator. Formatter walks a printf-like format, parses each % directive (optional
 * argument index, '-', width, precision, type letter), takes arguments from the list in order,
 * converts them and pads with blanks. Format without settings reads the program-wide decimal
 * separator.
 */
#include "NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace vizmo {

namespace {

// Every float we print goes through 15 significant decimal digits first; the
// texts in our data files have always looked like that, and it hides the
// binary noise (0.1 + 0.2 prints as 0.3).
constexpr int kSignificantDigits = 15;

// A finite value as sign, significant digits and decimal exponent:
// value = d0.d1d2... x 10^exponent. Zero has no digits.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// Fourteen digits after the point in scientific form give 15 significant digits: 0.1 + 0.2 becomes
// "3.00000000000000e-01", so digits "3" and exponent -1 once trailing zeros go. The sign comes
// from signbit, so -0.0 is negative with no digits.
Decimal toDecimal(double value) {
    Decimal d;
    d.negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0) return d;

    // to_chars is exact (correctly rounded) and ignores the process locale.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific,
                                   kSignificantDigits - 1);
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = text.find('e');
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] != '.') d.digits.push_back(text[i]);
    }
    // A leading '+' on the exponent is skipped because from_chars does not accept it; '-' is read
    // as part of the number.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                    d.exponent);
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Keeps `keep` significant digits, rounding half away from zero on the
// decimal digits (not on the binary value).
void roundDigits(Decimal& d, int keep) {
    // A negative keep means the value lies below the last kept place, so it becomes zero: 0.004
    // with 0 decimals gives keep -2. With keep 0, 0.6 still rounds up to 1 below.
    if (keep < 0 || static_cast<int>(d.digits.size()) <= keep) {
        if (keep < 0) d.digits.clear();
        return;
    }
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        int i = keep - 1;
        // Carries through trailing nines: "999" keeping 3 of 99.96 drops them all and becomes "1"
        // with the exponent raised, so 100; "1995" keeping 3 becomes "2", that is 200.
        while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
            d.digits.pop_back();
            --i;
        }
        if (i < 0) {
            d.digits = "1";
            ++d.exponent;
        } else {
            ++d.digits[static_cast<std::size_t>(i)];
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

// Positions before or past the stored digits read as '0', so the layouts can index by decimal
// place without bounds checks.
char digitAt(const Decimal& d, int index) {
    return index >= 0 && index < static_cast<int>(d.digits.size())
               ? d.digits[static_cast<std::size_t>(index)]
               : '0';
}

// A value that rounds to zero prints without a minus sign.
std::string signOf(const Decimal& d) {
    return d.negative && !d.digits.empty() ? "-" : "";
}

const char* nonFinite(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    return nullptr;
}

// keep = exponent + 1 + decimals covers every digit up to the last decimal place: 1234567.891 with
// 2 decimals has exponent 6, keeps 9 digits and gives "1234567" and "89".
std::string fixed(double value, int decimals, char separator, char thousands) {
    if (const char* s = nonFinite(value)) return s;
    Decimal d = toDecimal(value);
    if (!d.digits.empty()) roundDigits(d, d.exponent + 1 + decimals);
    if (d.digits.empty()) d.exponent = 0;

    std::string intPart;
    // With a negative exponent this loop writes nothing and the integer part becomes "0".
    for (int pos = d.exponent; pos >= 0; --pos) intPart.push_back(digitAt(d, d.exponent - pos));
    if (intPart.empty()) intPart = "0";
    if (thousands) {
        std::string grouped;
        const std::size_t n = intPart.size();
        for (std::size_t i = 0; i < n; ++i) {
            // Groups from the right: with seven digits a separator goes before index 1 and 4,
            // giving "1,234,567".
            if (i > 0 && (n - i) % 3 == 0) grouped.push_back(thousands);
            grouped.push_back(intPart[i]);
        }
        intPart = std::move(grouped);
    }
    std::string out = signOf(d) + intPart;
    if (decimals > 0) {
        out.push_back(separator);
        for (int k = 1; k <= decimals; ++k) out.push_back(digitAt(d, d.exponent + k));
    }
    return out;
}

// Mantissa digits with a separator after the first, exponent without padding
// and with a sign only when negative: 1.5E20, 1E-5.
std::string shortScientific(const Decimal& d, char separator) {
    std::string out = signOf(d);
    out.push_back(d.digits[0]);
    if (d.digits.size() > 1) {
        out.push_back(separator);
        out.append(d.digits, 1);
    }
    out.push_back('E');
    out += std::to_string(d.exponent);
    return out;
}

std::string general(double value, int precision, char separator) {
    if (const char* s = nonFinite(value)) return s;
    Decimal d = toDecimal(value);
    roundDigits(d, precision);
    if (d.digits.empty()) return "0";
    // Plain layout is used for exponents -4 up to precision - 1: with 15 digits 1e15 prints "1E15"
    // and 0.00001 prints "1E-5", while 0.0001 stays "0.0001".
    if (d.exponent < -4 || d.exponent >= precision) return shortScientific(d, separator);

    std::string out = signOf(d);
    if (d.exponent < 0) {
        out += "0";
        out.push_back(separator);
        // Exponent -3 gives "0.00" before the digits, so 0.00123 prints "0.00123".
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += d.digits;
        return out;
    }
    // digitAt fills missing integer places with zeros: 1200 stores digits "12" with exponent 3.
    for (int k = 0; k <= d.exponent; ++k) out.push_back(digitAt(d, k));
    if (static_cast<int>(d.digits.size()) > d.exponent + 1) {
        out.push_back(separator);
        out.append(d.digits, static_cast<std::size_t>(d.exponent + 1));
    }
    return out;
}

// d.ddd...E+ddd with `precision` significant digits, the form of %e.
std::string scientific(double value, int precision, char separator) {
    if (const char* s = nonFinite(value)) return s;
    Decimal d = toDecimal(value);
    roundDigits(d, precision);
    // Zero prints as 0.000...E+000.
    if (d.digits.empty()) d.exponent = 0;
    std::string out = signOf(d);
    out.push_back(digitAt(d, 0));
    if (precision > 1) {
        out.push_back(separator);
        for (int k = 1; k < precision; ++k) out.push_back(digitAt(d, k));
    }
    out.push_back('E');
    out.push_back(d.exponent < 0 ? '-' : '+');
    std::string exp = std::to_string(std::abs(d.exponent));
    // The exponent is padded to three digits: 1.5e20 at precision 3 gives "1.50E+020".
    if (exp.size() < 3) exp.insert(0, 3 - exp.size(), '0');
    return out + exp;
}

std::string hexDigits(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return out;
}

// Zero-pads the digits of an integer text (after any minus sign).
std::string padDigits(std::string text, int minDigits) {
    // The minus sign stays in front of the padding: "-5" to 3 digits gives "-005".
    const std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t have = text.size() - start;
    if (minDigits > 0 && have < static_cast<std::size_t>(minDigits)) {
        text.insert(start, static_cast<std::size_t>(minDigits) - have, '0');
    }
    return text;
}

// fmt_ and args_ only view the caller's data, so a Formatter must not outlive the Format call that
// built it. next_ is the index of the next argument to take; directives advance it one by one
// unless an explicit index moves it.
class Formatter {
  public:
    Formatter(std::string_view fmt, std::initializer_list<FormatArg> args, char separator)
        : fmt_(fmt), args_(args), separator_(separator) {}

    std::string run() {
        std::string out;
        std::size_t i = 0;
        while (i < fmt_.size()) {
            const std::size_t pct = fmt_.find('%', i);
            if (pct == std::string_view::npos) {
                out.append(fmt_, i);
                break;
            }
            out.append(fmt_, i, pct - i);
            i = pct + 1;
            // "%%" writes one percent sign and takes no argument.
            if (i < fmt_.size() && fmt_[i] == '%') {
                out.push_back('%');
                ++i;
                continue;
            }
            i = directive(i, out);
        }
        return out;
    }

  private:
    [[noreturn]] void invalid() const {
        throw FormatError("Format '" + std::string(fmt_) +
                          "' invalid or incompatible with argument");
    }

    const FormatArg& nextArg() {
        // Running out of arguments throws FormatError instead of reading past the list.
        if (next_ >= args_.size()) {
            throw FormatError("No argument for format '" + std::string(fmt_) + "'");
        }
        return args_.begin()[next_++];
    }

    // A number written in the directive, or * for the next integer argument.
    // Returns -1 when there is none.
    int number(std::size_t& i) {
        if (i < fmt_.size() && fmt_[i] == '*') {
            ++i;
            const FormatArg& a = nextArg();
            if (a.kind() != FormatArg::Kind::Integer) invalid();
            // A negative * argument counts as no number at all; large ones are capped at kMax.
            return a.integer() < 0 ? -1
                                   : static_cast<int>(std::min<std::int64_t>(a.integer(), kMax));
        }
        int n = -1;
        while (i < fmt_.size() && fmt_[i] >= '0' && fmt_[i] <= '9') {
            // n stays -1 until a digit is seen, so "no number" and 0 differ; a value over kMax
            // throws.
            n = (n < 0 ? 0 : n) * 10 + (fmt_[i] - '0');
            if (n > kMax) invalid();
            ++i;
        }
        return n;
    }

    std::size_t directive(std::size_t i, std::string& out) {
        int first = number(i);
        // A number followed by ':' is a zero-based argument index: "%1:s" takes the second
        // argument, and later directives continue from the one after it.
        if (i < fmt_.size() && fmt_[i] == ':') {
            if (first < 0) invalid();
            next_ = static_cast<std::size_t>(first);
            ++i;
            first = -1;
        }
        bool left = false;
        // '-' for left alignment is only accepted when no width number came first.
        if (first < 0 && i < fmt_.size() && fmt_[i] == '-') {
            left = true;
            ++i;
        }
        // A first number that was not an index is the width, as 8 in "%8.2f".
        const int width = first >= 0 ? first : number(i);
        int precision = -1;
        if (i < fmt_.size() && fmt_[i] == '.') {
            ++i;
            // A dot without digits, as in "%.f", gives precision 0.
            precision = std::max(number(i), 0);
        }
        if (i >= fmt_.size()) invalid();
        const char type = static_cast<char>(fmt_[i] | 0x20);  // ASCII lower case
        std::string value = convert(type, precision);
        // Padding is blanks on the left, or on the right after '-'; a value longer than the width
        // is never cut.
        if (width > 0 && value.size() < static_cast<std::size_t>(width)) {
            const std::size_t pad = static_cast<std::size_t>(width) - value.size();
            value.insert(left ? value.end() : value.begin(), pad, ' ');
        }
        out += value;
        return i + 1;
    }

    double floatArg() {
        const FormatArg& a = nextArg();
        if (a.kind() == FormatArg::Kind::Float) return a.floating();
        if (a.kind() != FormatArg::Kind::Integer) invalid();
        // Integer arguments are accepted for float types; unsigned ones are read through their
        // 64-bit pattern.
        return a.isUnsigned() ? static_cast<double>(static_cast<std::uint64_t>(a.integer()))
                              : static_cast<double>(a.integer());
    }

    std::string convert(char type, int precision) {
        switch (type) {
            case 'd':
            case 'u':
            case 'x': {
                const FormatArg& a = nextArg();
                if (a.kind() != FormatArg::Kind::Integer) invalid();
                const std::int64_t v = a.integer();
                // A negative 32-bit value reads as its 32-bit pattern in %u and %x.
                const std::uint64_t bits = a.isNarrow() && v < 0 ? static_cast<std::uint32_t>(v)
                                                                 : static_cast<std::uint64_t>(v);
                std::string text;
                if (type == 'x') {
                    text = hexDigits(bits);
                } else if (type == 'u' || a.isUnsigned()) {
                    text = std::to_string(bits);
                } else {
                    text = std::to_string(v);
                }
                // For integers the precision is a minimum digit count: "%.4d" of 42 gives "0042".
                return padDigits(std::move(text), precision);
            }
            case 's': {
                const FormatArg& a = nextArg();
                if (a.kind() != FormatArg::Kind::Text) invalid();
                std::string_view s = a.text();
                // For text the precision is a maximum length: "%.3s" of "abcdef" gives "abc".
                if (precision >= 0 && s.size() > static_cast<std::size_t>(precision)) {
                    s = s.substr(0, static_cast<std::size_t>(precision));
                }
                return std::string(s);
            }
            case 'f':
                // Without a precision %f and %n show two decimals.
                return fixed(floatArg(), precision < 0 ? 2 : precision, separator_, 0);
            case 'n':
                // The thousands separator is ',' when the decimal separator is '.', and '.'
                // otherwise: 1234567.891 gives "1,234,567.89" or "1.234.567,89".
                return fixed(floatArg(), precision < 0 ? 2 : precision, separator_,
                             separator_ == '.' ? ',' : '.');
            case 'e':
                return scientific(floatArg(), clampDigits(precision), separator_);
            case 'g':
                return general(floatArg(), clampDigits(precision), separator_);
            default:
                invalid();
        }
    }

    // No precision, or more than 15, gives 15 digits, since toDecimal never yields more; 0 is
    // taken as 1.
    static int clampDigits(int precision) {
        if (precision < 0 || precision > kSignificantDigits) return kSignificantDigits;
        return precision == 0 ? 1 : precision;
    }

    // Widths and precisions beyond this are a broken format, not a request.
    static constexpr int kMax = 100000;

    std::string_view fmt_;
    std::initializer_list<FormatArg> args_;
    char separator_;
    std::size_t next_ = 0;
};

}  // namespace

std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args) {
    // The separator is read once, so one call uses one separator even if another thread changes
    // the settings meanwhile.
    return Formatter(fmt, args, DecimalSeparator()).run();
}

std::string Format(const FormatSettings& settings, std::string_view fmt,
                   std::initializer_list<FormatArg> args) {
    return Formatter(fmt, args, settings.decimalSeparator).run();
}

std::string FloatToStr(double value) {
    return FloatToStr(value, DecimalSeparator());
}

std::string FloatToStr(double value, char decimalSeparator) {
    // Fifteen significant digits in general form: 0.1 + 0.2 gives "0.3" and 1e20 gives "1E20".
    return general(value, kSignificantDigits, decimalSeparator);
}

std::string IntToStr(std::int64_t value) {
    return std::to_string(value);
}

std::string IntToHex(std::uint64_t value, int digits) {
    // digits is a minimum: IntToHex(255, 4) gives "00FF"; longer values are not cut.
    return padDigits(hexDigits(value), digits);
}

std::string FormatFloatFixed(double value, int decimals, char decimalSeparator) {
    // A negative decimals count is taken as 0, and no thousands separator is written.
    return fixed(value, std::max(decimals, 0), decimalSeparator, 0);
}

}  // namespace vizmo
