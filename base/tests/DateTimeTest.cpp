/*
 * Checks the calendar arithmetic behind DateTime. A DateTime is a double: its whole part counts
 * days from 30 December 1899 (day 0), and its fraction is the time of day. Encoders come in a Try
 * form, which returns false and leaves its output alone, and a throwing form that raises
 * ConvertError. Decoders split a value back into parts, rounding to the millisecond. Further tests
 * pin the day-of-week numbering, values outside years 1 to 9999, and the clock functions, the last
 * under fixed POSIX zones where TZ can be set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "base/DateTime.h"
#include "base/Errors.h"

namespace vizmo {
namespace {

// Milliseconds in one day. A millisecond count divided by this gives the fraction added to a day
// number.
constexpr double kMsPerDay = 86400000.0;

// Fixed points of the count: 1 Jan 1900 is day 2 because 31 Dec 1899 is day 1. The calendar runs
// from day -693593 (1 Jan of year 1) to day 2958465 (31 Dec 9999).
TEST(DateTimeTest, KnownDayNumbersEncodeAndDecode) {
    struct Case {
        int y, m, d;
        double dayNumber;
    };
    const Case cases[] = {
        {1899, 12, 30, 0},    {1899, 12, 29, -1},   {1900, 1, 1, 2},    {2000, 1, 1, 36526},
        {2024, 2, 29, 45351}, {2024, 3, 17, 45368}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        // -12345 matches no expected day number, so equality proves the encode wrote it.
        DateTime dt = -12345;
        ASSERT_TRUE(TryEncodeDate(c.y, c.m, c.d, dt));
        EXPECT_EQ(dt, c.dayNumber);
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.dayNumber);
        int y = 0, m = 0, d = 0;
        DecodeDate(c.dayNumber, y, m, d);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
    }
}

// Years divisible by 4 are leap years, except centuries not divisible by 400, so 1900 is not a
// leap year and 2000 is. Month 13 gives 0 days instead of failing.
TEST(DateTimeTest, LeapYearsAndMonthLengths) {
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    EXPECT_EQ(DaysInMonth(1900, 2), 28);
    EXPECT_EQ(DaysInMonth(2023, 4), 30);
    EXPECT_EQ(DaysInMonth(2023, 12), 31);
    EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

// A day past its month's end is refused rather than carried into the next month. Years must lie in
// 1-9999 and months in 1-12. The date-and-time encoder refuses the same dates even with a valid
// time.
TEST(DateTimeTest, InvalidDatesAreRejectedNotNormalised) {
    struct Case {
        int y, m, d;
    };
    const Case cases[] = {
        {2024, 2, 30}, {2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}, {2024, 1, 0},  {2024, 0, 1},
        {2024, 13, 1}, {0, 1, 1},     {10000, 1, 1}, {-1, 1, 1},    {2024, 1, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        DateTime dt = 42;
        EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, dt));
        EXPECT_EQ(dt, 42) << "a failed encode must leave the output alone";
        try {
            EncodeDate(c.y, c.m, c.d);
            ADD_FAILURE() << "no exception";
        } catch (const ConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid argument to date encode");
        }
        EXPECT_FALSE(TryEncodeDateTime(c.y, c.m, c.d, 12, 0, 0, 0, dt));
    }
}

// Hours must be 0-23, minutes and seconds 0-59, and milliseconds 0-999. EncodeDateTime reports a
// bad time with the time-encode message even when the date is valid.
TEST(DateTimeTest, InvalidTimesAreRejected) {
    struct Case {
        int h, n, s, ms;
    };
    const Case cases[] = {{24, 0, 0, 0},   {0, 60, 0, 0}, {0, 0, 60, 0},
                          {0, 0, 0, 1000}, {-1, 0, 0, 0}, {0, 0, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + ":" + std::to_string(c.n) + ":" + std::to_string(c.s) +
                     "." + std::to_string(c.ms));
        DateTime dt = 42;
        EXPECT_FALSE(TryEncodeTime(c.h, c.n, c.s, c.ms, dt));
        EXPECT_EQ(dt, 42);
        try {
            EncodeTime(c.h, c.n, c.s, c.ms);
            ADD_FAILURE() << "no exception";
        } catch (const ConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid argument to time encode");
        }
        try {
            EncodeDateTime(2024, 3, 17, c.h, c.n, c.s, c.ms);
            ADD_FAILURE() << "no exception";
        } catch (const ConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid argument to time encode");
        }
    }
    EXPECT_EQ(EncodeTime(12, 0, 0), 0.5);
    // The last millisecond stays just below 1, so it never reaches the next day.
    EXPECT_EQ(EncodeTime(23, 59, 59, 999), (kMsPerDay - 1) / kMsPerDay);
}

// The fraction of a large day number is inexact; decoding must still give
// back every time that was encoded, 22:00 included.
TEST(DateTimeTest, EveryTimeOfDayRoundTripsOnLargeDayNumbers) {
    // Day 2958465 leaves the fraction the fewest bits and day 0 the most. Every second of the day,
    // with four millisecond values each, must decode back exactly.
    const int dates[][3] = {{2024, 3, 17}, {9999, 12, 31}, {1899, 12, 30}};
    for (const auto& date : dates) {
        for (int sec = 0; sec < 86400; ++sec) {
            for (int ms : {0, 1, 500, 999}) {
                const int h = sec / 3600, n = sec / 60 % 60, s = sec % 60;
                const DateTime dt = EncodeDateTime(date[0], date[1], date[2], h, n, s, ms);
                const DateTimeParts p = DecodeDateTime(dt);
                const DateTimeParts want{date[0], date[1], date[2], h, n, s, ms};
                // FAIL returns at the first mismatch, so a broken decoder prints one line instead
                // of hundreds of thousands.
                if (!(p == want)) {
                    FAIL() << date[0] << "-" << date[1] << "-" << date[2] << " " << h << ":" << n
                           << ":" << s << "." << ms << " decoded as " << p.hour << ":" << p.minute
                           << ":" << p.second << "." << p.millisecond;
                }
            }
        }
    }
    const DateTime ten = EncodeDateTime(2024, 3, 17, 22, 0, 0);
    int h = -1, n = -1, s = -1, ms = -1;
    DecodeTime(ten, h, n, s, ms);
    EXPECT_EQ(h, 22);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(ms, 0);
}

// Decoding rounds to the nearest millisecond. 86399999.6 ms rounds to 86400000, a full day, so the
// date becomes 1 Jan 2025. 86399999.4 rounds to 86399999, which is 23:59:59.999. DateOf and TimeOf
// must split the value the same way, so DateOf of the first case is the next day.
TEST(DateTimeTest, DecodingRoundsToTheMillisecondAndRollsIntoTheNextDay) {
    const DateTime newYearsEve = EncodeDate(2024, 12, 31);
    struct Case {
        double msIntoDay;
        DateTimeParts want;
    };
    const Case cases[] = {
        {kMsPerDay - 0.4, {2025, 1, 1, 0, 0, 0, 0}},
        {kMsPerDay - 0.6, {2024, 12, 31, 23, 59, 59, 999}},
        {kMsPerDay - 1.4, {2024, 12, 31, 23, 59, 59, 999}},
        {1000.4, {2024, 12, 31, 0, 0, 1, 0}},
        {1000.6, {2024, 12, 31, 0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msIntoDay);
        const DateTime dt = newYearsEve + c.msIntoDay / kMsPerDay;
        EXPECT_EQ(DecodeDateTime(dt), c.want);
        DateTime date = 0;
        ASSERT_TRUE(TryEncodeDate(c.want.year, c.want.month, c.want.day, date));
        EXPECT_EQ(DateOf(dt), date) << "DateOf must agree with the decoder, not with trunc";
        EXPECT_EQ(DecodeDateTime(TimeOf(dt)).hour, c.want.hour);
        EXPECT_EQ(DecodeDateTime(TimeOf(dt)).millisecond, c.want.millisecond);
    }
}

// Below day 0 the whole part still names the day, but the fraction is added as a positive time of
// day. So -1.25 is day -1 at 06:00, and 28 Dec at 18:00 is -2 with 0.75, written -2.75.
TEST(DateTimeTest, NegativeDayNumbersKeepTheTimeOfDayAsAbsoluteFraction) {
    EXPECT_EQ(DecodeDateTime(-1.25), (DateTimeParts{1899, 12, 29, 6, 0, 0, 0}));
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
    EXPECT_EQ(EncodeDateTime(1899, 12, 28, 18, 0, 0), -2.75);
    EXPECT_EQ(DateOf(-1.25), -1);
    EXPECT_EQ(TimeOf(-1.25), 0.25);
    EXPECT_EQ(DecodeDateTime(EncodeDateTime(1, 1, 1, 23, 59, 59, 999)),
              (DateTimeParts{1, 1, 1, 23, 59, 59, 999}));
}

// Values outside days -693593 to 2958465, infinities and NaN all give year, month and day of 0
// rather than a wrapped date.
TEST(DateTimeTest, ValuesOutsideTheCalendarDecodeToAZeroDate) {
    for (double v : {-693594.0, 2958466.0, 1e300, -1e300, std::nan(""), HUGE_VAL}) {
        SCOPED_TRACE(v);
        const DateTimeParts p = DecodeDateTime(v);
        EXPECT_EQ(p.year, 0);
        EXPECT_EQ(p.month, 0);
        EXPECT_EQ(p.day, 0);
    }
}

// 1 means Sunday and 7 Saturday. The time of day does not change the result, and -1.5 belongs to
// day -1, a Friday.
TEST(DateTimeTest, DayOfWeekStartsOnSunday) {
    struct Case {
        DateTime dt;
        int want;
    };
    const Case cases[] = {
        {EncodeDateTime(2024, 3, 17, 23, 59, 59), 1},  // Sunday
        {EncodeDate(2024, 3, 18), 2},                  // Monday
        {EncodeDate(2024, 2, 29), 5},                  // Thursday
        {EncodeDate(2000, 1, 1), 7},                   // Saturday
        {0, 7},                                        // Saturday 30 Dec 1899
        {-1.5, 6},                                     // Friday 29 Dec 1899
        {EncodeDate(1, 1, 1), 2},                      // Monday
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        EXPECT_EQ(DayOfWeek(c.dt), c.want);
    }
}

// Local time plus the bias in minutes, divided by 1440 to get days, must land within five seconds
// of UTC. The allowance covers the gap between the two clock reads. A UTC year before 2020 also
// fails.
void expectUtcFollowsFromLocal() {
    const DateTime local = Now();
    const DateTime utc = NowUTC();
    const int bias = TimeZoneBias();
    const double secondsApart = std::fabs(local + bias / 1440.0 - utc) * 86400.0;
    EXPECT_LT(secondsApart, 5.0) << "bias " << bias;
    EXPECT_GE(DecodeDateTime(utc).year, 2020);
}

TEST(DateTimeTest, UtcIsLocalTimePlusTheBias) {
    expectUtcFollowsFromLocal();
}

#ifndef _WIN32
// Swaps TZ for the duration of a test and restores it, so the clock tests can
// pin the zone without leaking it into other tests.
class ScopedTimeZone {
  public:
    // The old TZ is kept, if there was one, before it is replaced. tzset makes the C library read
    // the new zone.
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) fOld = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    // Puts the old TZ back, or removes it when there was none, then calls tzset again so later
    // time calls see the change.
    ~ScopedTimeZone() {
        if (fOld)
            setenv("TZ", fOld->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    // Empty when TZ was unset at construction.
    std::optional<std::string> fOld;
};

// The bias is UTC minus local time in minutes: five hours east gives -300, and three and a half
// hours west gives 210. Each block restores TZ on leaving.
TEST(DateTimeTest, BiasFollowsTheZone) {
    {
        // POSIX zone texts count the other way round: "UTC-5" is five hours
        // east of Greenwich.
        ScopedTimeZone tz("UTC-5");
        EXPECT_EQ(TimeZoneBias(), -300);
        expectUtcFollowsFromLocal();
    }
    {
        ScopedTimeZone tz("UTC+3:30");
        EXPECT_EQ(TimeZoneBias(), 210);
        expectUtcFollowsFromLocal();
    }
}
#endif

}  // namespace
}  // namespace vizmo
