/*
 * Checks Format, a printf-like formatter with integer, text, float and percent directives, width,
 * precision, '*' arguments and indexed arguments, plus the helpers FloatToStr, IntToHex, IntToStr
 * and FormatFloatFixed. Float output uses the decimal separator either from a FormatSettings
 * passed in or from the program-wide settings, which some tests change through
 * SetDecimalSeparator. The fixture saves the settings in SetUp and restores them in TearDown, so
 * each test starts from the same state. Bad or missing arguments must throw.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "base/FormatSettings.h"
#include "base/NumberFormat.h"

namespace vizmo {
namespace {

// Several cases switch the program-wide decimal separator; every test gets
// back the settings it started with.
class NumberFormatTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = CurrentFormatSettings(); }
    void TearDown() override { SetFormatSettings(saved_); }

    // Default settings with only the decimal separator changed, for the overloads that take
    // settings explicitly.
    static FormatSettings withSeparator(char c) {
        FormatSettings s;
        s.decimalSeparator = c;
        return s;
    }

  private:
    FormatSettings saved_;
};

// A formatted result next to the text it must equal. Results are computed while the list is built,
// so a throw ends the whole test.
struct Case {
    std::string got;
    std::string expected;
};

void expectAll(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// %x and %X both print upper-case hex. A width pads with spaces on the left, or on the right with
// '-'. Precision pads integers with zeros after the sign, so -7 with .3 gives -007. '*' takes the
// width from the next argument: 4 then 7 gives '   7'.
TEST_F(NumberFormatTest, IntegerDirectives) {
    expectAll({
        {Format("%x", 168), "A8"},
        {Format("%X", 168), "A8"},
        {Format("M=%x", 200), "M=C8"},
        {Format("%4.4x", 168), "00A8"},
        // A negative 32-bit value shows its 32-bit pattern; a 64-bit one all 64 bits.
        {Format("%x", -1), "FFFFFFFF"},
        {Format("%x", std::int64_t{-1}), "FFFFFFFFFFFFFFFF"},
        {Format("%u", -1), "4294967295"},
        {Format("%d", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Format("%d", std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Format("%2d", 5), " 5"},
        {Format("%3d", 42), " 42"},
        {Format("%2d", 123), "123"},  // a width never cuts
        {Format("%-3d|", 5), "5  |"},
        {Format("%.3d", 7), "007"},
        {Format("%.3d", -7), "-007"},
        {Format("%2d.%2d/%d: Remain:%3d days", 7, 3, 2024, 5), " 7. 3/2024: Remain:  5 days"},
        {Format("%*d|%-*d|", 4, 7, 3, 8), "   7|8  |"},
    });
}

// Precision on %s cuts the text, while width only pads. '%1:s' picks argument 1, and a later plain
// %s continues from the one after the last index, so the result is b a b.
TEST_F(NumberFormatTest, TextDirectivesAndPercent) {
    const std::string owned = "b";
    expectAll({
        {Format("%s;%s", "a", owned), "a;b"},
        {Format("%s_%s_%d", std::string_view("x"), "y", 3), "x_y_3"},
        {Format("%.2s", "abc"), "ab"},
        {Format("%5s|%-5s|", "ab", "cd"), "   ab|cd   |"},
        {Format("%2s", "long"), "long"},
        {Format("100%%"), "100%"},
        {Format("%1:s %0:s %s", "a", "b"), "b a b"},
        {Format("no directives"), "no directives"},
    });
}

// Without settings, %f uses the program-wide ',' separator. With settings passed in, their
// separator wins.
TEST_F(NumberFormatTest, FloatDirectivesUseTheDecimalSeparator) {
    SetDecimalSeparator(',');
    expectAll({
        {Format("%2.1f", 21.5625), "21,6"},
        {Format("%1.3f", 21.25), "21,250"},
        {Format("T1=%2.1f, T2=%2.1f, T3=%2.1f hum=%d", 21.5625, -3.25, 0.0, 80),
         "T1=21,6, T2=-3,3, T3=0,0 hum=80"},
    });
    const FormatSettings dot = withSeparator('.');
    EXPECT_EQ(Format(dot, "%2.1f", 21.5625), "21.6");
    EXPECT_EQ(Format(dot, "%s=%1.1f", "t", 4.0), "t=4.0");
}

TEST_F(NumberFormatTest, FloatDirectives) {
    const FormatSettings dot = withSeparator('.');
    // %f with no precision gives two decimals and accepts an integer, and %n adds ',' thousands
    // groups. %e defaults to 15 significant digits and three exponent digits, and its precision
    // counts significant digits, so .3 of -12345 gives -1.23E+004. %g writes the shortest form.
    expectAll({
        // Halves round away from zero on the decimal digits (the exact binary
        // value would round 21.5625 down to 21.562 under half-to-even).
        {Format(dot, "%1.3f", 21.5625), "21.563"},
        {Format(dot, "%5.0f", 2.5), "    3"},
        {Format(dot, "%5.0f", -2.5), "   -3"},
        {Format(dot, "%5.0f", 0.5), "    1"},
        {Format(dot, "%5.0f", 123456.0), "123456"},
        {Format(dot, "speed: %5.0f evt/s", 1234.4), "speed:  1234 evt/s"},
        // 2.675 is 2.67499999... in binary; its 15-digit form 2.675 decides.
        {Format(dot, "%1.2f", 2.675), "2.68"},
        {Format(dot, "%1.3f", 0.0005), "0.001"},
        {Format(dot, "%1.1f", 9.96), "10.0"},
        {Format(dot, "%1.1f", -0.04), "0.0"},  // no negative zero
        {Format(dot, "%f", 1.5), "1.50"},
        {Format(dot, "%f", 3), "3.00"},  // integers are accepted
        {Format(dot, "%.0f", 1e20), "100000000000000000000"},
        {Format(dot, "%f", std::nan("")), "NAN"},
        {Format(dot, "%n", 1234567.891), "1,234,567.89"},
        {Format(dot, "%n", -999.5), "-999.50"},
        {Format(dot, "%e", 1.5), "1.50000000000000E+000"},
        {Format(dot, "%.3e", -12345.0), "-1.23E+004"},
        {Format(dot, "%.2e", 0.000125), "1.3E-004"},
        {Format(dot, "%g", 0.1 + 0.2), "0.3"},
        {Format(dot, "%.3g", 1234.0), "1.23E3"},
    });
}

TEST_F(NumberFormatTest, MismatchedOrMissingArgumentsThrow) {
    // Returns the exception text, or 'no error' when the call returns, so the expectation shows
    // which happened.
    const auto fails = [](auto&& call) {
        try {
            call();
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(fails([] { Format("%d", "x"); }),
              "Format '%d' invalid or incompatible with argument");
    EXPECT_EQ(fails([] { Format("a %d b", 1.5); }),
              "Format 'a %d b' invalid or incompatible with argument");
    EXPECT_EQ(fails([] { Format("%d %d", 1); }), "No argument for format '%d %d'");
    // Each of these must throw FormatError: the wrong type for %x, %s or %f, an unknown letter, a
    // trailing lone '%', a directive with no letter, and a non-integer '*' width.
    for (const auto& call : std::initializer_list<void (*)()>{
             [] { Format("%x", 2.0); },
             [] { Format("%s", 5); },
             [] { Format("%f", "1.5"); },
             [] { Format("%q", 1); },
             [] { Format("50%", 1); },
             [] { Format("%5", 1); },
             [] { Format("%*d", "w", 1); },
         }) {
        EXPECT_THROW(call(), FormatError);
    }
}

// Up to 15 significant digits are written, with no trailing zeros and no point on whole numbers,
// and -0 prints as 0. Below 1e-4, or from 1e15 up, the exponent form is used without '+' or
// padding. 999999999999999.9 rounds to 15 digits, giving 1E15.
TEST_F(NumberFormatTest, FloatToStrShortestGeneralForm) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {21.5625, "21.5625"},
        {20.0, "20"},
        {-1.0, "-1"},
        {0.0, "0"},
        {-0.0, "0"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {0.0001, "0.0001"},
        {1e-5, "1E-5"},
        {-2.5e-7, "-2.5E-7"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {999999999999999.9, "1E15"},
        {1.5e20, "1.5E20"},
        {123456789012345678.0, "1.23456789012346E17"},
        {nan, "NAN"},
        {inf, "INF"},
        {-inf, "-INF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FloatToStr(c.value, '.'), c.text);
    }

    // With no separator argument, FloatToStr reads the program-wide one, here ','.
    SetDecimalSeparator(',');
    EXPECT_EQ(FloatToStr(21.5625), "21,5625");
    EXPECT_EQ(FloatToStr(1.5e20), "1,5E20");
    EXPECT_EQ(FloatToStr(21.5625, '.'), "21.5625");
}

// IntToHex pads to at least the given digit count and never cuts. A negative int shows 32 bits and
// a negative int64 shows 64. FormatFloatFixed rounds halves away from zero, so -1.25 to one digit
// gives -1,3.
TEST_F(NumberFormatTest, IntToHexAndIntToStr) {
    expectAll({
        {IntToHex(255u, 4), "00FF"},
        {IntToHex(255, 4), "00FF"},
        {IntToHex(0x12345u, 2), "12345"},
        {IntToHex(0u, 0), "0"},
        {IntToHex(-1, 4), "FFFFFFFF"},
        {IntToHex(std::int64_t{-1}, 4), "FFFFFFFFFFFFFFFF"},
        {IntToStr(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {IntToStr(42), "42"},
        {FormatFloatFixed(2.5, 0, ','), "3"},
        {FormatFloatFixed(-1.25, 1, ','), "-1,3"},
    });
}

}  // namespace
}  // namespace vizmo
