/*
 * Checks Round (halves go to the even neighbour), Trunc (toward zero) and Frac (keeps the sign of
 * its argument) on edge values, and that values outside the int64 range throw std::out_of_range
 * from both Round and Trunc.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "base/Rounding.h"

namespace vizmo {
namespace {

// 2^52 + 1 is odd and exactly representable as a double, so both functions must return it
// unchanged. -2^63 is int64's lowest value and is still in range.
TEST(RoundingTest, RoundHalvesToEvenTruncTowardZero) {
    const struct {
        double value;
        std::int64_t round, trunc;
    } cases[] = {
        {2.5, 2, 2},
        {3.5, 4, 3},
        {-2.5, -2, -2},
        {-3.5, -4, -3},
        {0.5, 0, 0},
        {-0.5, 0, 0},
        {1.5, 2, 1},
        {2.4999999, 2, 2},
        {2.5000001, 3, 2},
        {-2.6, -3, -2},
        {2.9, 3, 2},
        {-2.9, -3, -2},
        {4503599627370497.0, 4503599627370497, 4503599627370497},  // 2^52 + 1, odd
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min(),
         std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Round(c.value), c.round);
        EXPECT_EQ(Trunc(c.value), c.trunc);
    }
}

TEST(RoundingTest, FracKeepsTheSign) {
    EXPECT_EQ(Frac(3.75), 0.75);
    EXPECT_EQ(Frac(-1.25), -0.25);
    EXPECT_EQ(Frac(7.0), 0.0);
    EXPECT_EQ(Frac(1e300), 0.0);
}

// 9223372036854775808.0 is 2^63, one above int64's maximum, so it throws although its negative
// does not.
TEST(RoundingTest, ValuesOutsideTheIntegerRangeThrow) {
    for (double v :
         {std::nan(""), 9223372036854775808.0, -1e19, std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(Round(v), std::out_of_range);
        EXPECT_THROW(Trunc(v), std::out_of_range);
    }
}

}  // namespace
}  // namespace vizmo
