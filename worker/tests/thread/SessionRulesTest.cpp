/*
 * Checks the pure session rules that the worker applies to a logger, using fixed dates and exact
 * expected results. It covers how many seconds separate two clock readings, the battery estimate
 * drawn from memory capacity, the clock command text with its zone suffix, and the mode command
 * text. No adapter or logger is involved.
 */
#include <gtest/gtest.h>

#include "base/DateTime.h"
#include "worker/SessionRules.h"

namespace vizmo {
namespace {

TEST(SessionRules, SecondsBetweenCountsWholeSecondsAndDaysAsTheyAre) {
    const DateTime now = EncodeDateTime(2024, 3, 17, 8, 5, 9);
    // Both readings start from the same DateTime. Each case shifts the logger's side by
    // offsetSeconds divided by 86400, because a DateTime counts in days.
    const ClockReading computer = ClockRecordOf(now);
    struct Case {
        double offsetSeconds;
        int32_t expected;
    } cases[] = {
        {0, 0},  {4, 4},
        {-4, 3},  // the 1/60 s bias shortens a clock that is behind
        {6, 6},  {4 * 86400.0, 4 * 86400},
    };
    // A four-day offset must come back as 345600 seconds, so whole days are counted and not folded
    // away.
    for (const Case& c : cases)
        EXPECT_EQ(SecondsBetween(computer, ClockRecordOf(now + c.offsetSeconds / 86400)),
                  c.expected)
            << c.offsetSeconds;
    // A month of zero makes a reading unreadable, and the sentinel comes back whichever argument
    // holds that reading.
    ClockReading unreadable = computer;
    unreadable.month = 0;
    EXPECT_EQ(SecondsBetween(computer, unreadable), kClockUnreadable);
    EXPECT_EQ(SecondsBetween(unreadable, computer), kClockUnreadable);
}

TEST(SessionRules, BatteryEstimate) {
    const DateTime now = EncodeDate(2024, 3, 17);
    MemoryCapacity cap;
    cap.FirstEvent = now - 300;   // 10 months
    cap.LastAddress = 8 * 20000;  // 20000 records
    // 100 - round(11 / 2 + 2) = 100 - round(7.5) = 92 (half to even)
    EXPECT_EQ(BatteryEstimate(cap, now), 92);
    // An address this large must bring the estimate down to 0. A capacity with no first event and
    // no records must also give 0.
    cap.LastAddress = 0x400000;
    EXPECT_EQ(BatteryEstimate(cap, now), 0);
    cap.LastAddress = 0;
    cap.FirstEvent = 0;
    EXPECT_EQ(BatteryEstimate(cap, now), 0);
}

TEST(SessionRules, ClockCommandTextAppendsTheZoneInQuarterHours) {
    // A bias of -60 becomes +1 hour, written as 4 quarters, "+04". A zero bias is written "-00",
    // and an explicit zone of -2 hours gives "-08".
    const DateTime utc = EncodeDateTime(2024, 3, 17, 8, 5, 9);
    const char* format = "20yy'/'mm'/'dd,HH:MM:SS";
    struct Case {
        int32_t zone;
        const char* format;
        const char* expected;
    } cases[] = {
        {ZoneHoursFromBias(-60), format, "2024/03/17,08:05:09+04"},
        {ZoneHoursFromBias(0), format, "2024/03/17,08:05:09-00"},
        {-2, format, "2024/03/17,08:05:09-08"},
        {ZoneHoursFromBias(-330), format, "2024/03/17,08:05:09+20"},  // 5.5 h counts as 5
        {1, "yyyy'+'mm", "2024+03"},  // a format that writes "+" gets no zone
    };
    for (const Case& c : cases) EXPECT_EQ(ClockCommandText(utc, c.zone, c.format), c.expected);
}

TEST(SessionRules, ModeSetCommand) {
    // The mode index is written as two hex digits: 8 gives "08", and 129 (0x81) gives "81".
    EXPECT_EQ(ModeSetCommand(1), "M=01");
    EXPECT_EQ(ModeSetCommand(8), "M=08");
    EXPECT_EQ(ModeSetCommand(129), "M=81");
}

}  // namespace
}  // namespace vizmo
