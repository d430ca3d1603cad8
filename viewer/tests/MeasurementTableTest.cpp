/*
 * Tests the table that turns loaded records or averaged slices into displayed rows and cell texts.
 * Rows come from a source through ShowRecords, ShowAllRecords or ShowAveraged. Records appended to
 * the source afterwards become rows only when TakeAppendedRecords is called. SortBy reorders the
 * displayed rows, while RowsInSourceOrder, SourceRowAt and CountsInSourceOrder keep source order,
 * and stored volumes stay with their rows through both. SetVolumes is checked against Generation,
 * which an append with new records moves on; the LocalTimeTest fixture pins TZ so local display is
 * predictable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "viewer/CalibrationSoils.h"
#include "viewer/LocalTime.h"
#include "viewer/MeasurementTable.h"
#include "viewer/Statistics.h"
#include "viewer/ViewerModel.h"
#include "viewer/tests/ViewerTestSupport.h"

namespace vizmo {
namespace {

using testing::MakeMeasurement;
using TC = TableColumn;

// Every test time falls on 5 March 2024, so only the hour and minute differ between records.
DateTime At(int hour, int minute) {
    return EncodeDateTime(2024, 3, 5, hour, minute, 0);
}

// Formats cells with the chosen decimal separator and a day-first date-time pattern, so the
// expected texts below can be written out literally.
CellFormat PlainFormat(char decimal = '.') {
    CellFormat f;
    f.settings.decimalSeparator = decimal;
    f.settings.dateSeparator = '.';
    f.settings.timeSeparator = ':';
    f.dateTimePattern = "dd.mm.yyyy hh:nn:ss";
    return f;
}

// The captions must follow TableColumn order, index by index, over all kTableColumnCount columns.
TEST(MeasurementTableTest, CaptionsInColumnOrder) {
    const std::vector<std::string> expected{"pkey",  "datetime", "gtm", "Hu",  "t1",  "t2",  "t3",
                                            "vol/%", "vol+%",    "mT1", "mT2", "mT3", "mHum"};
    for (int c = 0; c < kTableColumnCount; ++c)
        EXPECT_EQ(ColumnCaption(static_cast<TC>(c)), expected[c]) << c;
}

TEST(MeasurementTableTest, CellTexts) {
    // Builds a row with number 7, gtm 4, count 1234 and temperatures 21.4375, -100 and 0.0625. In
    // the same way as 21.4375, t3 0.0625 is kept as 0.06 and shown as "0.060". The medians other
    // than mT1 and mHum stay 0.
    TableRow row = TableRowFrom(7, At(10, 5), 4, 1234, 21.4375, -100, 0.0625);
    row.mT1 = 21.5;
    row.mHum = 1049.5;
    struct Case {
        TC column;
        char decimal;
        const char* text;
    } const cases[] = {
        {TC::RowNumber, '.', "7"},    {TC::DateTimeCol, '.', "05.03.2024 10:05:00"},
        {TC::Gtm, '.', "4"},          {TC::Count, '.', "1234"},
        {TC::T1, '.', "21.440"},  // kept as 21.44 (halves to even), shown with three decimals
        {TC::T1, ',', "21,440"},      {TC::T2, '.', "-100.000"},
        {TC::T3, '.', "0.060"},       {TC::Vol, '.', ""},  // never calibrated
        {TC::VolPlus, '.', ""},       {TC::MedianT1, '.', "21.500"},
        {TC::MedianT2, '.', "0.000"}, {TC::MedianCount, '.', "1049.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CellText(row, c.column, PlainFormat(c.decimal)), c.text)
            << static_cast<int>(c.column);

    row.vol = 0.0009;  // below a thousandth counts as empty
    row.volPlus = 0.05;
    row.mHum = 0;
    EXPECT_EQ(CellText(row, TC::Vol, PlainFormat()), "");
    // Vol+ is shown with one decimal, so 0.05 appears as "0.1".
    EXPECT_EQ(CellText(row, TC::VolPlus, PlainFormat()), "0.1");
    // A zero count median is shown empty, like a volume below a thousandth.
    EXPECT_EQ(CellText(row, TC::MedianCount, PlainFormat()), "");
}

// Date-times below 1, negatives included, are marked red. Those from 1 to the end of 2002 are
// marked fuchsia, and those from 1 January 2003 on get no mark.
TEST(MeasurementTableTest, DateMarks) {
    struct Case {
        DateTime at;
        DateMark mark;
    } const cases[] = {
        {0, DateMark::Red},
        {0.99, DateMark::Red},
        {-3, DateMark::Red},
        {1, DateMark::Fuchsia},
        {EncodeDate(2002, 6, 15), DateMark::Fuchsia},
        {EncodeDateTime(2002, 12, 31, 23, 59, 59), DateMark::Fuchsia},
        {EncodeDate(2003, 1, 1), DateMark::None},
        {At(10, 0), DateMark::None},
    };
    for (const Case& c : cases) EXPECT_EQ(DateMarkOf(c.at), c.mark) << c.at;
}

// Collects the columns a ColumnVisibility currently shows, so whole sets can be compared in one
// expectation.
std::set<TC> ShownOf(const ColumnVisibility& v) {
    std::set<TC> shown;
    for (int c = 0; c < kTableColumnCount; ++c)
        if (v.Shown(static_cast<TC>(c))) shown.insert(static_cast<TC>(c));
    return shown;
}

// Each case applies the base rule and then the statistics rule to a fresh ColumnVisibility. Zero
// shift picks vol+ over vol. Statistics add medians by kind: all four for dVizmo4, t1 and count
// for dAD, and t1 alone for dTempOnly and dUnknown.
TEST(MeasurementTableTest, ColumnRulesDependOnKindZeroShiftAndStatistics) {
    const std::set<TC> always{TC::RowNumber, TC::DateTimeCol, TC::Gtm, TC::Count, TC::T1};
    const auto with = [&always](std::initializer_list<TC> more) {
        std::set<TC> s = always;
        s.insert(more);
        return s;
    };
    struct Case {
        LoggerKind type;
        bool zeroShift;
        bool statistics;
        std::set<TC> shown;
    };
    const Case cases[] = {
        {LoggerKind::dVizmo3, false, false, with({TC::T2, TC::T3, TC::Vol})},
        {LoggerKind::dVizmo4, true, false, with({TC::T2, TC::T3, TC::VolPlus})},
        {LoggerKind::dVizmo4, false, true,
         with(
             {TC::T2, TC::T3, TC::Vol, TC::MedianT1, TC::MedianT2, TC::MedianT3, TC::MedianCount})},
        {LoggerKind::dAD, true, false, with({TC::VolPlus})},
        {LoggerKind::dAD, false, true, with({TC::Vol, TC::MedianT1, TC::MedianCount})},
        {LoggerKind::dTempOnly, false, true, with({TC::MedianT1})},
        {LoggerKind::d97, false, false, always},
        {LoggerKind::dUnknown, true, true, with({TC::MedianT1})},
    };
    for (const Case& c : cases) {
        ColumnVisibility v;
        v.ApplyBaseRule(c.type, c.zeroShift);
        v.ApplyStatisticsRule(c.type, c.statistics);
        EXPECT_EQ(ShownOf(v), c.shown) << static_cast<int>(c.type) << c.zeroShift << c.statistics;
    }
    // The statistics rule shows t2/t3 of a soil logger; switching statistics
    // off does not hide them again (only the base rule decides that).
    ColumnVisibility v;
    // The base rule for dTempOnly leaves t2 hidden, so when t2 shows later, that comes from the
    // dVizmo3 statistics rule.
    v.ApplyBaseRule(LoggerKind::dTempOnly, false);
    v.ApplyStatisticsRule(LoggerKind::dVizmo3, true);
    v.ApplyStatisticsRule(LoggerKind::dVizmo3, false);
    EXPECT_TRUE(v.Shown(TC::T2));
    EXPECT_FALSE(v.Shown(TC::MedianT2));
}

// Records of a loaded file: only the displayed ones are rows.
MeasurementColumns FileRecords() {
    // Four records at 15-minute steps. The t1 value 22.5 occurs at minutes 15 and 45 so tie
    // handling shows, and the counts and gtm values are all distinct.
    MeasurementColumns cols;
    const struct {
        int minute;
        double t1;
        std::int32_t hum;
        std::int32_t gtm;
    } recs[] = {{0, 20.0, 300, 9}, {15, 22.5, 100, 8}, {30, 21.0, 200, 7}, {45, 22.5, 400, 6}};
    for (const auto& r : recs)
        AppendMeasurement(cols, MakeMeasurement(At(10, r.minute), r.t1, 0, 0, r.hum, 0, 0, r.gtm));
    return cols;
}

// Reads one column's text for every row in display order, which after a sort is not source order.
std::vector<std::string> ColumnTexts(const MeasurementTable& table, TC column) {
    std::vector<std::string> texts;
    for (std::size_t r = 0; r < table.RowCount(); ++r) texts.push_back(table.Text(r, column));
    return texts;
}

TEST(MeasurementTableTest, RowsComeFromTheDisplayedRecords) {
    MeasurementColumns cols = FileRecords();
    cols.displayedRows = {1, 3};  // a range that shows two of four
    MeasurementTable table;
    table.Format() = PlainFormat();
    table.ShowRecords(cols);
    ASSERT_EQ(table.RowCount(), 2U);
    // Displayed rows are numbered from 0 rather than keeping source indices 1 and 3; their counts
    // and times show they are records 1 and 3.
    EXPECT_EQ(ColumnTexts(table, TC::RowNumber), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(ColumnTexts(table, TC::Count), (std::vector<std::string>{"100", "400"}));
    EXPECT_EQ(ColumnTexts(table, TC::DateTimeCol),
              (std::vector<std::string>{"05.03.2024 10:15:00", "05.03.2024 10:45:00"}));
}

// The first SortBy on a column sorts descending and a second on the same column sorts ascending;
// switching to another column starts descending again.
TEST(MeasurementTableTest, SortingStartsDescendingAndKeepsTiesInPlace) {
    const MeasurementColumns cols = FileRecords();
    MeasurementTable table;
    table.Format() = PlainFormat();
    table.ShowAllRecords(cols);
    const auto pkeys = [&table] { return ColumnTexts(table, TC::RowNumber); };
    using V = std::vector<std::string>;

    table.SortBy(TC::T1);
    EXPECT_EQ(table.SortedColumn(), static_cast<int>(TC::T1));
    EXPECT_TRUE(table.SortDescending());
    EXPECT_EQ(pkeys(), (V{"1", "3", "2", "0"}));  // 22.5 twice keeps rows 1, 3 in order
    table.SortBy(TC::T1);
    EXPECT_FALSE(table.SortDescending());
    // Ascending order also keeps row 1 before row 3, so ties are not reversed when the direction
    // flips.
    EXPECT_EQ(pkeys(), (V{"0", "2", "1", "3"}));

    table.SortBy(TC::Count);  // another column: descending again
    // Counts 400, 300, 200 and 100 belong to records 3, 0, 2 and 1.
    EXPECT_EQ(pkeys(), (V{"3", "0", "2", "1"}));
    table.SortBy(TC::DateTimeCol);
    EXPECT_EQ(pkeys(), (V{"3", "2", "1", "0"}));
    table.SortBy(TC::RowNumber);
    // Two calls on the row number column end ascending, which is source order.
    table.SortBy(TC::RowNumber);
    EXPECT_EQ(pkeys(), (V{"0", "1", "2", "3"}));

    // gtm has no order rule: the column is marked sorted, the rows stay.
    table.SortBy(TC::Count);
    table.SortBy(TC::Gtm);
    EXPECT_EQ(table.SortedColumn(), static_cast<int>(TC::Gtm));
    // The rows stay in the descending count order left by the previous sort.
    EXPECT_EQ(pkeys(), (V{"3", "0", "2", "1"}));
}

// An empty source gives no rows. Records appended after ShowAllRecords appear only after
// TakeAppendedRecords, and their volume is still not calibrated.
TEST(MeasurementTableTest, AppendedDownloadRecordsBecomeRows) {
    MeasurementColumns cols;
    MeasurementTable table;
    table.ShowAllRecords(cols);
    EXPECT_EQ(table.RowCount(), 0U);
    AppendMeasurement(cols, MakeMeasurement(At(10, 0), 20, 0, 0, 100, 0));
    AppendMeasurement(cols, MakeMeasurement(At(10, 15), 21, 0, 0, 300, 0));
    table.TakeAppendedRecords();
    ASSERT_EQ(table.RowCount(), 2U);
    EXPECT_EQ(table.Row(1).hum, 300);
    EXPECT_EQ(table.Row(1).vol, kVolNotCalibrated);
}

// Rows taken after a sort are added at the end in source order and join the sort only at the next
// SortBy.
TEST(MeasurementTableTest, RowsAppendedAfterASortGoAtTheEndAndSortInLater) {
    MeasurementColumns cols;
    AppendMeasurement(cols, MakeMeasurement(At(10, 0), 20, 0, 0, 100, 0));
    AppendMeasurement(cols, MakeMeasurement(At(10, 15), 23, 0, 0, 300, 0));
    MeasurementTable table;
    table.Format() = PlainFormat();
    table.ShowAllRecords(cols);
    using V = std::vector<std::string>;

    // Appended before any sort: source order.
    AppendMeasurement(cols, MakeMeasurement(At(10, 30), 21, 0, 0, 200, 0));
    table.TakeAppendedRecords();
    EXPECT_EQ(ColumnTexts(table, TC::RowNumber), (V{"0", "1", "2"}));

    table.SortBy(TC::T1);
    // The t1 values 20, 23 and 21 sort descending as records 1, 2, 0.
    EXPECT_EQ(ColumnTexts(table, TC::RowNumber), (V{"1", "2", "0"}));
    AppendMeasurement(cols, MakeMeasurement(At(10, 45), 25, 0, 0, 400, 0));
    AppendMeasurement(cols, MakeMeasurement(At(11, 0), 19, 0, 0, 500, 0));
    table.TakeAppendedRecords();
    ASSERT_EQ(table.RowCount(), 5U);
    EXPECT_EQ(ColumnTexts(table, TC::RowNumber), (V{"1", "2", "0", "3", "4"}));
    EXPECT_EQ(ColumnTexts(table, TC::T1), (V{"23.000", "21.000", "20.000", "25.000", "19.000"}));
    table.SortBy(TC::T1);  // ascending now, the new rows among the others
    // Calling SortBy on the same column flips to ascending and places the new rows by value: 19
    // first and 25 last.
    EXPECT_EQ(ColumnTexts(table, TC::RowNumber), (V{"4", "0", "2", "1", "3"}));

    // A new source starts in its own order, not the old one's.
    MeasurementColumns other;
    AppendMeasurement(other, MakeMeasurement(At(12, 0), 30, 0, 0, 1, 0));
    // Showing a new source clears the sort, so SortedColumn reports -1.
    table.ShowAllRecords(other);
    EXPECT_EQ(table.SortedColumn(), -1);
    EXPECT_EQ(ColumnTexts(table, TC::T1), (V{"30.000"}));
}

TEST(MeasurementTableTest, StoredVolumesStayWithTheirRowsWhileMoreAreAppended) {
    MeasurementColumns cols;
    AppendMeasurement(cols, MakeMeasurement(At(10, 0), 20, 0, 0, 100, 0));
    AppendMeasurement(cols, MakeMeasurement(At(10, 15), 21, 0, 0, 300, 0));
    MeasurementTable table;
    table.ShowAllRecords(cols);
    for (std::size_t r = 0; r < 2; ++r) {
        EXPECT_EQ(table.Row(r).vol, kVolNotCalibrated);
        EXPECT_EQ(table.Row(r).volPlus, kVolPlusNotCalibrated);
    }

    // Stored once before rows are appended: only the appended rows are empty.
    ASSERT_TRUE(table.SetVolumes(table.Generation(), {11, 12}, {21, 22}));
    AppendMeasurement(cols, MakeMeasurement(At(10, 30), 22, 0, 0, 200, 0));
    table.TakeAppendedRecords();
    // Sorting by count puts source rows 1, 2, 0 on top, which the expected table below follows.
    table.SortBy(TC::Count);  // 300, 200, 100
    const struct {
        std::int32_t hum;
        double vol;
        double volPlus;
    } want[] = {{300, 12, 22}, {200, kVolNotCalibrated, kVolPlusNotCalibrated}, {100, 11, 21}};
    ASSERT_EQ(table.RowCount(), 3U);
    for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(table.Row(p).hum, want[p].hum) << p;
        EXPECT_EQ(table.Row(p).vol, want[p].vol) << p;
        EXPECT_EQ(table.Row(p).volPlus, want[p].volPlus) << p;
    }
    // CountsInSourceOrder ignores the sort and lists records 0, 1, 2 in the order they were
    // appended.
    EXPECT_EQ(table.CountsInSourceOrder(), (std::vector<std::int32_t>{100, 300, 200}));

    // Volumes are for the rows of one generation, in full.
    const std::uint64_t before = table.Generation();
    // Two values for three rows are refused even with the current generation.
    EXPECT_FALSE(table.SetVolumes(before, {1, 2}, {1, 2}));
    AppendMeasurement(cols, MakeMeasurement(At(10, 45), 22, 0, 0, 250, 0));
    table.TakeAppendedRecords();
    EXPECT_NE(table.Generation(), before);
    // After the append the old generation no longer matches, so four values are refused and source
    // row 3 stays uncalibrated.
    EXPECT_FALSE(table.SetVolumes(before, {1, 2, 3, 4}, {1, 2, 3, 4}));
    EXPECT_EQ(table.SourceRowAt(3).vol, kVolNotCalibrated);
    const std::uint64_t taken = table.Generation();
    table.TakeAppendedRecords();  // nothing new: volumes worked out meanwhile still fit
    // Taking nothing new left Generation unchanged, so values for all four rows are accepted.
    ASSERT_TRUE(table.SetVolumes(taken, {1, 2, 3, 4}, {5, 6, 7, 8}));
    EXPECT_EQ(table.SourceRowAt(3).volPlus, 8);

    // Another source, larger than the volumes stored: none of them carry over.
    MeasurementColumns other;
    for (int i = 0; i < 6; ++i)
        AppendMeasurement(other, MakeMeasurement(At(11, i), 20, 0, 0, 100 + i, 0));
    table.ShowAllRecords(other);
    for (std::size_t r = 0; r < table.RowCount(); ++r)
        EXPECT_EQ(table.SourceRowAt(r).vol, kVolNotCalibrated) << r;
}

// Averaged slices become rows directly. Each row must equal what TableRowFromSlice gives for its
// slice, with the row's position as the row number.
TEST(MeasurementTableTest, AveragedRowsAreTheSlicesReadInPlace) {
    // Every field different, and values that round, so a field read from
    // the wrong column or rounded otherwise shows.
    AveragedSlices slices;
    std::vector<SliceStats> pushed;
    for (int i = 0; i < 3; ++i) {
        SliceStats s;
        s.ix = 40 + i;
        s.dateTime = At(10, 15 * i);
        s.AT1 = 21.4375 + i;
        s.AT2 = 22.125 + i;
        s.AT3 = 23.005 + i;
        // The count averages 1000.5, 1002.5 and 1004.5 round half to even to the integer counts
        // 1000, 1002 and 1004.
        s.AHUM = 1000.5 + 2 * i;
        s.mT1 = 24.4449 + i;
        s.mT2 = 25.555 + i;
        s.mT3 = 26.015 + i;
        s.mHum = 1049.25 + i;
        slices.Push(s);
        pushed.push_back(s);
    }
    MeasurementTable table;
    // ShowAveraged puts the table in averaged mode, which Averaged() reports.
    table.ShowAveraged(slices);
    ASSERT_TRUE(table.Averaged());
    ASSERT_EQ(table.RowCount(), 3U);
    const auto same = [](const TableRow& a, const TableRow& b) {
        return a.rowNumber == b.rowNumber && a.hum == b.hum && a.dateTime == b.dateTime &&
               a.gtm == b.gtm && a.t1 == b.t1 && a.t2 == b.t2 && a.t3 == b.t3 && a.vol == b.vol &&
               a.volPlus == b.volPlus && a.mT1 == b.mT1 && a.mT2 == b.mT2 && a.mT3 == b.mT3 &&
               a.mHum == b.mHum;
    };
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(same(table.Row(i), TableRowFromSlice(pushed[i], static_cast<int>(i)))) << i;
    EXPECT_EQ(table.Row(0).hum, 1000);  // 1000.5 halves to even
    EXPECT_EQ(table.Row(1).hum, 1002);
    EXPECT_EQ(table.CountsInSourceOrder(), (std::vector<std::int32_t>{1000, 1002, 1004}));

    // A slice pushed later is a row only once taken.
    SliceStats late;
    late.dateTime = At(11, 0);
    late.AHUM = 7;
    slices.Push(late);
    // Pushing to the slices alone does not change the table.
    EXPECT_EQ(table.RowCount(), 3U);
    table.TakeAppendedRecords();
    ASSERT_EQ(table.RowCount(), 4U);
    EXPECT_EQ(table.Row(3).hum, 7);
    // The row number is the slice's position, 3, just as the first three rows were numbered by
    // position.
    EXPECT_EQ(table.Row(3).rowNumber, 3);
}

TEST(MeasurementTableTest, SandCalibrationFillsTheVolColumn) {
    MeasurementColumns cols;
    AppendMeasurement(cols, MakeMeasurement(At(10, 0), 20, 20, 20, 2000, 0));
    AppendMeasurement(cols, MakeMeasurement(At(10, 15), 20, 20, 20, 40, 0));  // below dry
    MeasurementTable table;
    table.Format() = PlainFormat();
    table.ShowAllRecords(cols);
    table.SortBy(TC::Count);  // a sorted view must not mix up which row gets which volume

    SoilTable soils;
    // load_inter is given a path that is not expected to exist, and the soil table still has an
    // entry named Sand afterwards.
    load_inter(soils, "/no/such/folder/calib.txt");
    MoistureCalibration calib;
    CountFields fields;
    // minRaw starts at 50. Recalculate is expected to rewrite it to the smallest count, 40, and
    // maxRaw to the largest, 2000.
    fields.minRaw = "50";
    SelectSoil(calib, soils, soils.FindName("Sand")->id, fields);
    const CountRange range = table.Recalculate(calib, "12345678", fields);

    EXPECT_EQ(table.Text(0, TC::Count), "2000");
    // Count 2000 gives a volume shown with one decimal as "20.0".
    EXPECT_EQ(table.Text(0, TC::Vol), "20.0");
    EXPECT_EQ(table.Text(1, TC::Vol), "");  // below the dry count: 0, shown empty
    EXPECT_EQ(range.smallest, 40);
    EXPECT_EQ(fields.minRaw, "40");
    EXPECT_EQ(fields.maxRaw, "2000");
    // After the descending count sort, display row 0 is source record 0. Its volume must be the
    // one stored for that source row.
    EXPECT_EQ(table.RowsInSourceOrder()[0].vol, table.Row(0).vol);
}

// The zone of a central European computer, written out so the test needs no
// zone database: +1 hour in winter, +2 from the last Sunday of March.
class LocalTimeTest : public ::testing::Test {
  protected:
    // Saves any TZ value and sets a POSIX rule that switches at the last Sundays of March and
    // October. tzset makes the C library read the new rule.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    // Restores the saved TZ, or removes it if there was none, and calls tzset so later tests see
    // the original zone.
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Stays empty when TZ was unset at setup; TearDown uses this to choose between setenv and
    // unsetenv.
    std::optional<std::string> saved_;
};

// Each date gets the offset in force on that date. January adds one hour, and July adds two, which
// pushes 23:30 into the next day. The changeover hour goes from 01:00 UTC to 03:00.
TEST_F(LocalTimeTest, EachDateUsesItsOwnOffset) {
    MeasurementColumns cols;
    AppendMeasurement(cols, MakeMeasurement(EncodeDateTime(2024, 1, 15, 12, 0, 0), 20, 0, 0, 1, 0));
    AppendMeasurement(cols,
                      MakeMeasurement(EncodeDateTime(2024, 7, 15, 23, 30, 0), 20, 0, 0, 1, 0));
    // 01:00 UTC on the changeover Sunday is 03:00 summer time.
    AppendMeasurement(cols, MakeMeasurement(EncodeDateTime(2024, 3, 31, 1, 0, 0), 20, 0, 0, 1, 0));
    MeasurementTable table;
    table.Format() = PlainFormat();
    table.ShowAllRecords(cols);
    // localTime is switched after ShowAllRecords, yet the texts follow it, so the date-time text
    // is worked out when it is read.
    table.Format().localTime = true;
    EXPECT_EQ(ColumnTexts(table, TC::DateTimeCol),
              (std::vector<std::string>{"15.01.2024 13:00:00", "16.07.2024 01:30:00",
                                        "31.03.2024 03:00:00"}));
    table.Format().localTime = false;
    EXPECT_EQ(table.Text(0, TC::DateTimeCol), "15.01.2024 12:00:00");
    // The mark is about the stored date, whatever the display.
    EXPECT_EQ(table.Mark(0), DateMark::None);

    DateTime local = 0;
    // The conversion adds two summer hours and keeps the 250 in the seventh part.
    ASSERT_TRUE(TryUtcToLocal(EncodeDateTime(2024, 7, 15, 12, 0, 0, 250), local));
    EXPECT_EQ(DecodeDateTime(local), (DateTimeParts{2024, 7, 15, 14, 0, 0, 250}));
}

}  // namespace
}  // namespace vizmo
