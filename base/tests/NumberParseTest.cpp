/*
 * Checks the text-to-number readers: StrToInt and StrToInt64 with decimal, '$' and '0x'
 * hexadecimal input, and StrToFloat with a chosen or program-wide decimal separator. Each comes as
 * a Try form that returns false and leaves its output alone, and a throwing form that raises
 * ConvertError. For 32-bit integers there is also a form that returns a default. The fixture saves
 * the program-wide settings in SetUp and restores them in TearDown, because some tests change the
 * decimal separator.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/Errors.h"
#include "base/FormatSettings.h"
#include "base/NumberParse.h"

namespace vizmo {
namespace {

class NumberParseTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = CurrentFormatSettings(); }
    void TearDown() override { SetFormatSettings(saved_); }

  private:
    FormatSettings saved_;
};

// Leading spaces, a '+' or '-' sign, and leading zeros are accepted, and a sign goes before the
// '$' or '0x' prefix.
TEST_F(NumberParseTest, StrToIntAcceptsDecimalAndHexadecimal) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {" 12", 12},
        {"-7", -7},
        {"+7", 7},
        {"007", 7},
        {"$1F", 31},
        {"0x1f", 31},
        {"0X1F", 31},
        {"-$10", -16},
        {"-0x10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        // Hexadecimal covers the unsigned range and wraps into the signed one.
        {"$FFFFFFFF", -1},
        {"$80000000", std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t v = 0;
        EXPECT_TRUE(TryStrToInt(c.text, v));
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(StrToInt(c.text), c.value);
    }
}

// Trailing spaces fail even though leading ones pass. So do bare signs or prefixes, inner spaces,
// decimal points, doubled signs, bad hex digits, and values outside 32 bits, decimal or hex. Each
// failure leaves v at 123, and StrToIntDef returns its default.
TEST_F(NumberParseTest, StrToIntRejectsEverythingElse) {
    for (const char* text :
         {"12 ", "", " ", "-", "+", "$", "0x", "-$", "1 2", "1.0", "--1", "$G", "12a", "2147483648",
          "-2147483649", "$100000000", "99999999999999999999"}) {
        SCOPED_TRACE(text);
        std::int32_t v = 123;
        EXPECT_FALSE(TryStrToInt(text, v));
        EXPECT_EQ(v, 123);
        EXPECT_EQ(StrToIntDef(text, -5), -5);
        EXPECT_THROW(StrToInt(text), ConvertError);
    }
    try {
        StrToInt("12 ");
        FAIL() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_STREQ(e.what(), "'12 ' is not a valid integer value");
    }
    // A valid hex text returns its value, not the default.
    EXPECT_EQ(StrToIntDef("$ff", -5), 255);
}

// The full signed 64-bit range is read. Here $FFFFFFFF is positive, only a 17th hex digit
// overflows, and exponent notation is not an integer.
TEST_F(NumberParseTest, StrToInt64UsesTheFullRange) {
    EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(StrToInt64("$FFFFFFFF"), 4294967295);
    EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
    std::int64_t v = 0;
    EXPECT_FALSE(TryStrToInt64("9223372036854775808", v));
    EXPECT_FALSE(TryStrToInt64("$10000000000000000", v));
    EXPECT_THROW(StrToInt64("1e3"), ConvertError);
}

// Surrounding spaces, a sign, exponents of either case and sign, and a separator with digits on
// just one side are all accepted. An underflowing exponent reads as 0, while an overflowing one
// fails.
TEST_F(NumberParseTest, StrToFloatWithEitherSeparator) {
    const struct {
        const char* text;
        char separator;
        double value;
    } cases[] = {
        {"1.5", '.', 1.5}, {" -2.25 ", '.', -2.25},   {"+21.5625", '.', 21.5625},
        {"1E5", '.', 1e5}, {"1.5e-3", '.', 1.5e-3},   {".5", '.', 0.5},
        {"5.", '.', 5.0},  {"1e-400", '.', 0.0},  // too small to hold reads as zero
        {"1,5", ',', 1.5}, {"-0,125E+2", ',', -12.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double v = -1;
        EXPECT_TRUE(TryStrToFloat(c.text, v, c.separator));
        EXPECT_EQ(v, c.value);
    }
    // These are refused: the other separator, inner spaces, a bare separator or exponent, words
    // such as inf and nan, and hex.
    for (const char* text : {"", " ", ".", "1,5", "1.5.2", "1e", "e5", "1e+", "1 000", "abc", "- 1",
                             "1e400", "inf", "nan", "0x10"}) {
        SCOPED_TRACE(text);
        double v = -1;
        EXPECT_FALSE(TryStrToFloat(text, v, '.'));
        EXPECT_EQ(v, -1);
    }
    double v = 0;
    EXPECT_FALSE(TryStrToFloat("1.5", v, ','));
}

// StrToFloat with no separator argument reads the program-wide one, and its error message quotes
// the input.
TEST_F(NumberParseTest, StrToFloatFollowsTheProgramWideSeparator) {
    SetDecimalSeparator(',');
    EXPECT_EQ(StrToFloat("21,5625"), 21.5625);
    EXPECT_THROW(StrToFloat("21.5625"), ConvertError);
    SetDecimalSeparator('.');
    EXPECT_EQ(StrToFloat("21.5625"), 21.5625);
    try {
        StrToFloat("21,5625");
        FAIL() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_STREQ(e.what(), "'21,5625' is not a valid floating point value");
    }
}

}  // namespace
}  // namespace vizmo
