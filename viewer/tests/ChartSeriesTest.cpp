/*
 * Checks how the chart is set up and fed. ChartSetup picks the active series and the moisture
 * title from the logger kind, and the style table fixes axis, colour and point marks. ChartPoints
 * turns measurement columns into line points and y=1 mark points, built from all records, a date
 * range, the displayed rows or averaged slices. SoilRecords is the shared six-record input for
 * these checks, and MarkTimes reads the mark times back.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "viewer/ChartSeries.h"
#include "viewer/ViewerModel.h"
#include "viewer/tests/ViewerTestSupport.h"

namespace vizmo {
namespace {

using enum ChartSeriesId;
using testing::MakeMeasurement;

// Every time falls on 5 March 2024, so equal hours and minutes compare equal and the range tests
// can bound the day with EncodeDate of that date.
DateTime At(int hour, int minute) {
    return EncodeDateTime(2024, 3, 5, hour, minute, 0);
}

// Casts each index below kChartSeriesCount to an id, so the set holds every series Active reports.
std::set<ChartSeriesId> ActiveOf(const ChartSetup& setup) {
    std::set<ChartSeriesId> on;
    for (int i = 0; i < kChartSeriesCount; ++i)
        if (setup.Active(static_cast<ChartSeriesId>(i))) on.insert(static_cast<ChartSeriesId>(i));
    return on;
}

TEST(ChartSeriesTest, DeviceTypeDecidesActiveSeriesAndMoistureTitle) {
    struct Case {
        LoggerKind type;
        std::set<ChartSeriesId> active;
        const char* title;  // after the type was applied to a fresh chart
    };
    // Each kind lists the series it leaves on after a load has switched all of them on, and the
    // moisture title it gives. The number 9 has no named kind and is expected to act like
    // dUnknown.
    const Case cases[] = {
        {LoggerKind::dVizmo3, {T1, T2, T3, Shake, ErrFlag, Moisture}, "Humidity"},
        {LoggerKind::dVizmo4, {T1, T2, T3, Moisture}, "Humidity"},
        {LoggerKind::d97, {T1, T2, T3, Moisture}, "Humidity"},
        {LoggerKind::dTempOnly, {T1}, "Humidity/AD"},
        {LoggerKind::dAD, {T1, Moisture}, "AD cnt."},
        {LoggerKind::dAdMicro, {T1, Moisture}, "uM"},
        {LoggerKind::dUnknown, {}, "Humidity/AD"},
        {LoggerKind::dVadlec, {}, "Humidity/AD"},
        {static_cast<LoggerKind>(9), {}, "Humidity/AD"},
    };
    for (const Case& c : cases) {
        ChartSetup setup;
        setup.ActivateForLoad();  // what a load does first; the type must switch off the rest
        // Applied after ActivateForLoad, so a kind with fewer series, such as dTempOnly leaving
        // only T1, shows that the type turns series off and does not only add them.
        setup.SetDeviceType(c.type);
        EXPECT_EQ(ActiveOf(setup), c.active) << static_cast<int>(c.type);
        EXPECT_EQ(setup.Title(Moisture), c.title) << static_cast<int>(c.type);
    }
}

// Only kinds that show moisture set its title: after dAD, dTempOnly leaves AD cnt., and after
// dAdMicro, dUnknown leaves uM, while other titles stay their series names.
TEST(ChartSeriesTest, KindsWithoutMoistureKeepThePreviousTitle) {
    ChartSetup setup;
    setup.SetDeviceType(LoggerKind::dAD);
    setup.SetDeviceType(LoggerKind::dTempOnly);
    EXPECT_EQ(setup.Title(Moisture), "AD cnt.");
    setup.SetDeviceType(LoggerKind::dAdMicro);
    setup.SetDeviceType(LoggerKind::dUnknown);
    EXPECT_EQ(setup.Title(Moisture), "uM");
    EXPECT_EQ(setup.Title(T3), "T3");
}

TEST(ChartSeriesTest, ALoadShowsEverythingButTheGapMarks) {
    ChartSetup setup;
    setup.ActivateForLoad();
    // ErrFlag, the gap marks, is the one series a load leaves off.
    EXPECT_EQ(ActiveOf(setup), (std::set<ChartSeriesId>{T1, T2, T3, Shake, Moisture}));
}

TEST(ChartSeriesTest, StylesPutMarksOnTheLeftAndMoistureOnTheRight) {
    const auto& styles = ChartSeriesStyles();
    // The table is read by position: 3 and 4 are the cross and square point series, and 5 is the
    // only series on the right axis, with line width 2.
    EXPECT_EQ(styles[2].colour, 0x008000U);
    EXPECT_EQ(styles[3].kind, SeriesKind::Points);
    EXPECT_EQ(styles[3].marks, SeriesMarks::Cross);
    EXPECT_EQ(styles[4].kind, SeriesKind::Points);
    EXPECT_EQ(styles[4].marks, SeriesMarks::Square);
    EXPECT_EQ(styles[5].axis, ValueAxis::Right);
    EXPECT_EQ(styles[5].colour, 0x800000U);
    EXPECT_EQ(styles[5].lineWidth, 2);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(styles[i].axis, ValueAxis::Left) << i;
}

// A third-generation soil download: a shake at 10:15, a 20-minute pause
// before 10:50, then exactly 16 minutes to 11:06 (not a gap).
MeasurementColumns SoilRecords() {
    MeasurementColumns cols;
    const struct {
        int h, m;
        std::int32_t mvs;
    } times[] = {{10, 0, 0}, {10, 15, 1}, {10, 30, 0}, {10, 50, 0}, {11, 6, 0}, {11, 21, 0}};
    int i = 0;
    for (const auto& t : times) {
        AppendMeasurement(cols,
                          MakeMeasurement(At(t.h, t.m), 20 + i, 21.4375, -100, 1000 + i, t.mvs));
        ++i;
    }
    return cols;
}

std::vector<DateTime> MarkTimes(const ChartPoints& points, ChartSeriesId id) {
    std::vector<DateTime> times;
    for (std::size_t i = 0; i < points.MarkCount(id); ++i) {
        // Marks always sit at height 1, so only their times are returned, in point order.
        EXPECT_EQ(points.MarkPoint(id, i).y, 1.0);
        times.push_back(points.MarkPoint(id, i).x);
    }
    return times;
}

TEST(ChartSeriesTest, ShakeAndGapRecordsGetAMarkAtOne) {
    const MeasurementColumns cols = SoilRecords();
    const ChartPoints points = ChartPoints::All(cols);
    // One line point per record. The 20-minute pause gets its mark on 10:50, the record that ends
    // it, while the 16 minutes before 11:06 get none.
    ASSERT_EQ(points.LineCount(), 6U);
    EXPECT_EQ(MarkTimes(points, Shake), std::vector<DateTime>{At(10, 15)});
    EXPECT_EQ(MarkTimes(points, ErrFlag), std::vector<DateTime>{At(10, 50)});

    const ChartPoints::Point p = points.LinePoint(Moisture, 3);
    EXPECT_EQ(p.x, At(10, 50));
    EXPECT_EQ(p.y, 1003);
    EXPECT_EQ(points.LinePoint(T2, 0).y, 21.4375);  // the chart draws the unrounded value
    EXPECT_EQ(points.LinePoint(T3, 0).y, -100);
}

TEST(ChartSeriesTest, ARangeDrawsItsRecordsAndKeepsGapsToRecordsOutsideIt) {
    const MeasurementColumns cols = SoilRecords();
    // The day's range, as the pickers give it: from 10:50 on.
    const ChartPoints points = ChartPoints::InRange(cols, At(10, 50), EncodeDate(2024, 3, 5));
    ASSERT_EQ(points.LineCount(), 3U);
    EXPECT_EQ(points.LinePoint(T1, 0).x, At(10, 50));
    // RecordOf maps a point back to its column row: point 0 is record 3, the 10:50 one.
    EXPECT_EQ(points.RecordOf(0), 3U);
    EXPECT_EQ(MarkTimes(points, Shake), std::vector<DateTime>{});
    // The pause before 10:50 began outside the range; it is still a pause.
    EXPECT_EQ(MarkTimes(points, ErrFlag), std::vector<DateTime>{At(10, 50)});

    // A from half a minute after a record still takes it (10:30 and the three
    // after it); a negative bound takes all.
    EXPECT_EQ(ChartPoints::InRange(cols, At(10, 30) + 0.5 / 1440, At(10, 30)).LineCount(), 4U);
    // A to bound inside the day still takes the later records of that day: from -1 to 10:00 gives
    // all six, and from 12:00 gives none because no record is that late.
    EXPECT_EQ(ChartPoints::InRange(cols, -1, At(10, 0)).LineCount(), 6U);
    EXPECT_EQ(ChartPoints::InRange(cols, At(12, 0), EncodeDate(2024, 3, 5)).LineCount(), 0U);
}

TEST(ChartSeriesTest, DisplayedPointsAreTheDisplayedRecordsOnly) {
    MeasurementColumns cols = SoilRecords();
    const ChartPoints all = ChartPoints::Displayed(cols);
    ASSERT_EQ(all.LineCount(), cols.size());
    EXPECT_EQ(all.RecordOf(5), 5U);

    // A load's range left records 0, 1 and 4 out.
    cols.displayedRows = {2, 3, 5};
    const ChartPoints some = ChartPoints::Displayed(cols);
    ASSERT_EQ(some.LineCount(), 3U);
    EXPECT_EQ(some.RecordOf(2), 5U);
    EXPECT_EQ(some.LinePoint(T1, 1).x, cols.dateTime[3]);
}

// A record dated 0 does not start a pause: 10:00 gets no mark, while the hour up to 11:00 does.
TEST(ChartSeriesTest, NoGapAfterARecordWithoutDate) {
    MeasurementColumns cols;
    AppendMeasurement(cols, MakeMeasurement(0, 20, 20, 20, 100, 0));
    AppendMeasurement(cols, MakeMeasurement(At(10, 0), 20, 20, 20, 100, 0));
    AppendMeasurement(cols, MakeMeasurement(At(11, 0), 20, 20, 20, 100, 0));
    const ChartPoints points = ChartPoints::All(cols);
    EXPECT_EQ(MarkTimes(points, ErrFlag), std::vector<DateTime>{At(11, 0)});
}

TEST(ChartSeriesTest, AveragedChartCutsTheCountsFractionAndHasNoMarks) {
    std::vector<SliceStats> slices(2);
    slices[0].ix = 10;
    slices[0].dateTime = At(10, 30);
    slices[0].AT1 = 21.25;
    slices[0].AHUM = 1049.75;
    slices[0].mvs = 1;  // the closing record's mark is not a shake of the slice
    slices[1].ix = 11;
    slices[1].dateTime = At(11, 30);
    slices[1].AHUM = 12.5;
    AveragedSlices compact;
    for (const SliceStats& s : slices) compact.Push(s);
    const ChartPoints points = ChartPoints::Averaged(compact);
    ASSERT_EQ(points.LineCount(), 2U);
    // Moisture is cut, not rounded: 1049.75 gives 1049 and 12.5 gives 12, while T1 keeps 21.25.
    EXPECT_EQ(points.LinePoint(Moisture, 0).y, 1049);
    EXPECT_EQ(points.LinePoint(Moisture, 1).y, 12);
    EXPECT_EQ(points.LinePoint(T1, 0).y, 21.25);
    EXPECT_EQ(points.LinePoint(T1, 1).x, At(11, 30));
    EXPECT_EQ(points.MarkCount(Shake), 0U);
    EXPECT_EQ(points.MarkCount(ErrFlag), 0U);  // an hour between slices is no pause
}

}  // namespace
}  // namespace vizmo
