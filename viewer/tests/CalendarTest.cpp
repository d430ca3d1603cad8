/*
 * Tests CalendarRange, a from/to date range that also tracks a month number, together with the
 * callbacks it fires. A Recorder hooks all five callbacks and logs their names, so each test can
 * check which fired and in what order after month steps, SetMonth, the range pickers and
 * SetFromTo. Month() reads 0 when the range does not lie in one month. A month outside 1 to 12
 * throws CalendarError and leaves the range as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/DateTime.h"
#include "viewer/Calendar.h"

namespace vizmo {
namespace {

// Records which notifications fired, in order.
struct Recorder {
    std::vector<std::string> events;
    // Each lambda captures this, so the Recorder must outlive every later call on cal that can
    // fire a callback.
    void Attach(CalendarRange& cal) {
        cal.OnFrom = [this](const CalendarRange&) { events.push_back("from"); };
        cal.OnTo = [this](const CalendarRange&) { events.push_back("to"); };
        cal.OnMonth = [this](const CalendarRange&) { events.push_back("month"); };
        cal.OnChange = [this](const CalendarRange&) { events.push_back("change"); };
        cal.OnCube = [this](const CalendarRange&) { events.push_back("cube"); };
    }
    // std::exchange hands back the log and leaves it empty, so each check sees only the events
    // since the previous Take.
    std::vector<std::string> Take() { return std::exchange(events, {}); }
};

using Events = std::vector<std::string>;

TEST(CalendarTest, CreatedCoversTheWholePresentMonth) {
    const CalendarRange cal(EncodeDateTime(2024, 3, 15, 10, 30, 0));
    EXPECT_EQ(DecodeDateTime(cal.From()), (DateTimeParts{2024, 3, 1, 0, 0, 0, 86}));
    EXPECT_EQ(DecodeDateTime(cal.To()), (DateTimeParts{2024, 3, 31, 23, 59, 51, 360}));
    EXPECT_DOUBLE_EQ(cal.To(), EncodeDate(2024, 3, 31) + 0.9999);
    // Built from 15 March 10:30, the range is placed on March and Month() gives 3.
    EXPECT_EQ(cal.Month(), 3);
}

TEST(CalendarTest, MonthStepsCrossYearsAndNotifyInOrder) {
    // Starting in December, NextMonth must roll over into January 2025, and two PrevMonth calls
    // then bring the range back to November 2024.
    CalendarRange cal(EncodeDate(2024, 12, 10));
    Recorder rec;
    rec.Attach(cal);

    cal.NextMonth();
    EXPECT_EQ(cal.From(), EncodeDate(2025, 1, 1));
    EXPECT_EQ(cal.To(), EncodeDate(2025, 1, 31) + 0.99999);
    EXPECT_EQ(cal.Month(), 1);
    // A month step fires month first, then from, to and change.
    EXPECT_EQ(rec.Take(), (Events{"month", "from", "to", "change"}));

    cal.PrevMonth();
    cal.PrevMonth();
    EXPECT_EQ(cal.From(), EncodeDate(2024, 11, 1));
    EXPECT_EQ(cal.To(), EncodeDate(2024, 11, 30) + 0.99999);
    EXPECT_EQ(cal.Month(), 11);

    // SetMonth keeps the current year, 2024, so February runs to the 29th.
    cal.SetMonth(2);
    EXPECT_EQ(cal.From(), EncodeDate(2024, 2, 1));
    EXPECT_EQ(cal.To(), EncodeDate(2024, 2, 29) + 0.99999);
    rec.Take();
    cal.SetMonth(3);
    // Unlike NextMonth, SetMonth fires no month event.
    EXPECT_EQ(rec.Take(), (Events{"from", "to", "change"}));
}

TEST(CalendarTest, MonthOutsideOneToTwelveIsRefused) {
    CalendarRange cal(EncodeDate(2024, 3, 15));
    for (int m : {0, 13}) {
        try {
            cal.SetMonth(m);
            // Reached only if SetMonth did not throw.
            ADD_FAILURE() << m;
        } catch (const CalendarError& e) {
            EXPECT_EQ(std::string(e.what()), "Month " + std::to_string(m) + " not in the range");
        }
    }
    // Month and range stay as they were after each refused month.
    EXPECT_EQ(cal.Month(), 3);
    EXPECT_EQ(cal.From(), EncodeDate(2024, 3, 1) + 0.000001);
}

TEST(CalendarTest, PickersPullTheOtherEndAndRecomputeTheMonth) {
    CalendarRange cal(EncodeDate(2024, 3, 15));
    Recorder rec;
    rec.Attach(cal);

    // A start after the end moves the end to that day.
    cal.SetdFrom(EncodeDateTime(2024, 4, 10, 8, 0, 0));
    EXPECT_DOUBLE_EQ(cal.To(), EncodeDate(2024, 4, 10) + 0.998);
    EXPECT_EQ(cal.Month(), 4);
    // Here SetdFrom fires no from event of its own; only the end it pulled along reports, then the
    // recomputed month.
    EXPECT_EQ(rec.Take(), (Events{"to", "month", "change"}));

    // 1 March to 15 April is longer than March: no single month.
    cal.SetdFrom(EncodeDate(2024, 3, 1));
    cal.SetdTo(EncodeDate(2024, 4, 15));
    EXPECT_EQ(cal.Month(), 0);
    rec.Take();

    // An end before the start moves the start to that day's midnight.
    cal.SetdTo(EncodeDateTime(2024, 2, 20, 18, 0, 0));
    // An end at 18:00 on the 20th pulls the start to that day's midnight, so both ends lie in
    // February.
    EXPECT_EQ(cal.From(), EncodeDate(2024, 2, 20));
    EXPECT_EQ(cal.Month(), 2);
    EXPECT_EQ(rec.Take(), (Events{"from", "month", "change"}));
}

TEST(CalendarTest, SetFromToNamesTheMonthOnlyWhenBothEndsShareIt) {
    CalendarRange cal(EncodeDate(2024, 3, 15));
    Recorder rec;
    rec.Attach(cal);
    cal.SetFromTo(EncodeDate(2024, 5, 2), EncodeDate(2024, 5, 20));
    EXPECT_EQ(cal.Month(), 5);
    // SetFromTo fires cube after change.
    EXPECT_EQ(rec.Take(), (Events{"from", "to", "month", "change", "cube"}));

    cal.SetFromTo(EncodeDate(2024, 6, 2), EncodeDate(2024, 7, 1));
    EXPECT_EQ(cal.Month(), 5);  // left as it was
    // June and July name no single month, so no month event fires and Month() keeps the 5 set
    // before.
    EXPECT_EQ(rec.Take(), (Events{"from", "to", "change", "cube"}));
}

}  // namespace
}  // namespace vizmo
