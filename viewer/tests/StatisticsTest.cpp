/*
 * Tests the time-slice statistics of the viewer. AvgCollector gathers records into slices of a day
 * and closes a slice when a record from another slice arrives or when FinishAvgAndSave is called.
 * A closed slice becomes a SliceStats with means, sample deviations, extremes and, through
 * FinishSlice, medians chosen by device type. With statistics on, each slice also becomes a
 * TableRow; with a sink set, slices go to the sink instead of being kept. The remaining cases
 * check the rounding of rows, the exact bytes of export lines and the numbering of saved average
 * files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/DatePattern.h"
#include "base/DateTime.h"
#include "base/FormatSettings.h"
#include "store/DataStore.h"
#include "testsupport/TempFolder.h"
#include "viewer/Statistics.h"
#include "viewer/StatisticsTable.h"

namespace vizmo {
namespace {

namespace fs = std::filesystem;

// Builds a time on 5 March 2024, or on the given day, at hour:minute:00.
DateTime At(int hour, int minute, int day = 5) {
    return EncodeDateTime(2024, 3, day, hour, minute, 0);
}

// t2 and t3 sit 1 and 2 above t1, so their medians come out 1 and 2 above t1's median, as the
// device-type test relies on.
AvgSample Sample(double t, std::int32_t hum) {
    return AvgSample{t, t + 1, t + 2, hum};
}

// Date and time separators are fixed so only the decimal separator varies; a '/' in a pattern
// still prints as '.', as the second export case shows.
FormatSettings ExportSettings(char decimalSeparator) {
    FormatSettings s;
    s.decimalSeparator = decimalSeparator;
    s.dateSeparator = '.';
    s.timeSeparator = ':';
    return s;
}

// Two 10:xx records fill one hourly slice, and only the 11:10 record closes it. Mean T1 (20+22)/2
// = 21 and hum (1000+1100)/2 = 1050; the deviation is the n-1 one, sqrt((1+1)/1) = sqrt(2).
TEST(StatisticsTest, HourlySlicesCloseWhenTheNextHourArrives) {
    AvgCollector avg;
    avg.InitAVG();
    avg.SetShowStatistics(true);
    avg.AddToAvg(At(10, 5), Sample(20, 1000), 0, LoggerKind::dVizmo4, 24);
    avg.AddToAvg(At(10, 35), Sample(22, 1100), 0, LoggerKind::dVizmo4, 24);
    EXPECT_TRUE(avg.ListAvg().empty());
    avg.AddToAvg(At(11, 10), Sample(30, 2000), 7, LoggerKind::dVizmo4, 24);

    ASSERT_EQ(avg.ListAvg().size(), 1u);
    const SliceStats& first = avg.ListAvg()[0];
    EXPECT_EQ(first.ix, 10);
    EXPECT_EQ(first.Cnt, 2);
    EXPECT_EQ(first.mvs, 7);  // from the record that closed it
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", first.dateTime), "05.03.2024 10:30:00.010");
    EXPECT_DOUBLE_EQ(first.AT1, 21);
    EXPECT_DOUBLE_EQ(first.AHUM, 1050);
    EXPECT_DOUBLE_EQ(first.SigT1, std::sqrt(2.0));
    EXPECT_EQ(first.T1Max, 22);
    EXPECT_EQ(first.T1Min, 20);
    EXPECT_EQ(avg.Accumulator().Cnt, 1);  // 11:10 started the next slice

    // Closes the open 11:00 slice; the second call finds nothing open and adds nothing.
    avg.FinishAvgAndSave(24);
    avg.FinishAvgAndSave(24);  // nothing left to close
    ASSERT_EQ(avg.ListAvg().size(), 2u);
    const SliceStats& last = avg.ListAvg()[1];
    EXPECT_EQ(last.ix, 11);
    EXPECT_EQ(last.Cnt, 1);
    // A slice of one record has deviation 0, although n-1 is zero.
    EXPECT_EQ(last.SigT1, 0);
    EXPECT_EQ(last.SigHum, 0);
    EXPECT_EQ(FormatDateTime("hh:nn:ss", last.dateTime), "11:30:00");
    ASSERT_EQ(avg.Rows().size(), 2u);
    // Row numbers count from 0 in the order the slices close.
    EXPECT_EQ(avg.Rows()[1].rowNumber, 1);

    // InitAVG clears kept slices, rows and the open accumulator together.
    avg.InitAVG();
    EXPECT_TRUE(avg.ListAvg().empty());
    EXPECT_TRUE(avg.Rows().empty());
    EXPECT_EQ(avg.Accumulator().Cnt, 0);
}

// Cases cover exact starts, a record just before a boundary, 2 slices a day (12 hours each) and 96
// slices a day (15 minutes each: 10:15 is 10*4+1 = 41, and 10:14 is 40).
TEST(StatisticsTest, SlicesSplitAtExactBoundariesAndDays) {
    struct Case {
        DateTime t;
        int slices;
        std::int32_t index;
    };
    // The day number of 5 March 2024 10:00 holds the time a hair below
    // 10/24; the record still belongs to the slice that starts at 10:00.
    const Case cases[] = {
        {At(10, 0), 24, 10}, {At(11, 0), 24, 11},  {At(10, 59) + 59.999 / 86400, 24, 10},
        {At(0, 0), 24, 0},   {At(23, 59), 24, 23}, {At(12, 0), 2, 1},
        {At(11, 59), 2, 0},  {At(10, 15), 96, 41}, {At(10, 14), 96, 40},
        {At(15, 0), 1, 0},   {At(15, 0), 0, 0},  // below 1: one slice a day
    };
    for (const Case& c : cases) {
        // The mark pairs the slice index with the day number, so only a change in either one
        // closes a slice.
        const SliceMark mark = TimeMarkOf(c.t, c.slices);
        EXPECT_EQ(mark.index, c.index) << FormatDateTime("hh:nn:ss.zzz", c.t) << " / " << c.slices;
        EXPECT_EQ(mark.dayNumber, static_cast<std::int32_t>(EncodeDate(2024, 3, 5)));
    }

    // The same slice index on the next day is another slice.
    AvgCollector avg;
    // With one slice a day, 23:50 on the 5th and 00:10 on the 6th share index 0 but not the day.
    // The second record therefore closes the first slice, dated at its 12:00 centre.
    avg.AddToAvg(At(23, 50), Sample(1, 1), 0, LoggerKind::dAD, 1);
    avg.AddToAvg(At(0, 10, 6), Sample(1, 1), 0, LoggerKind::dAD, 1);
    ASSERT_EQ(avg.ListAvg().size(), 1u);
    EXPECT_EQ(FormatDateTime("dd hh:nn", avg.ListAvg()[0].dateTime), "05 12:00");
}

// A collector with a sink sees the same slices a keeping one keeps, in the
// same order, and keeps none itself; the medians of unordered slices of odd
// and even length agree with the plain sorted median.
TEST(StatisticsTest, SinkGetsTheSlicesTheCollectorWouldKeep) {
    // Slice lengths 3, 4, 1, 2 and 6 are unsorted. The even ones take the mean of the middle pair:
    // {10,50,60,70,80,90} gives 65, and {40,10,30,20} gives 25.
    const std::vector<std::vector<std::int32_t>> slices = {
        {30, 10, 20}, {40, 10, 30, 20}, {5}, {9, 9}, {70, 50, 90, 60, 80, 10}};
    AvgCollector kept, streamed;
    std::vector<SliceStats> sunk;
    // A collector with a sink hands each closed slice to the callback instead of storing it.
    streamed.SetSliceSink([&](const SliceStats& s) { sunk.push_back(s); });
    // Both collectors get the same records and settings, so any difference comes from the sink
    // alone.
    for (AvgCollector* avg : {&kept, &streamed}) {
        avg->InitAVG();
        avg->SetShowStatistics(true);
        for (std::size_t hour = 0; hour < slices.size(); ++hour)
            for (std::size_t i = 0; i < slices[hour].size(); ++i)
                avg->AddToAvg(At(static_cast<int>(hour), static_cast<int>(i)),
                              Sample(slices[hour][i] / 4.0, slices[hour][i]), 0,
                              LoggerKind::dVizmo4, 24);
        avg->FinishAvgAndSave(24);
    }
    // Even with statistics on, the streaming collector keeps neither slices nor rows.
    EXPECT_TRUE(streamed.ListAvg().empty());
    EXPECT_TRUE(streamed.Rows().empty());
    ASSERT_EQ(kept.ListAvg().size(), slices.size());
    ASSERT_EQ(sunk.size(), slices.size());
    for (std::size_t i = 0; i < slices.size(); ++i) {
        SCOPED_TRACE(i);
        const SliceStats& a = kept.ListAvg()[i];
        const SliceStats& b = sunk[i];
        std::vector<double> hums(slices[i].begin(), slices[i].end());
        EXPECT_EQ(b.mHum, Median(hums));
        // Each t1 is hum/4, so the T1 median is the count median divided by 4.
        EXPECT_EQ(b.mT1, Median(hums) / 4);
        EXPECT_EQ(a.mHum, b.mHum);
        EXPECT_EQ(a.mT3, b.mT3);
        EXPECT_EQ(a.AHUM, b.AHUM);
        EXPECT_EQ(a.SigHum, b.SigHum);
        EXPECT_EQ(a.Cnt, b.Cnt);
        EXPECT_EQ(a.dateTime, b.dateTime);
    }
}

// Counts 10, 30, 20, 40 give t1 1, 3, 2, 4, so mT1 is 2.5, mT2 3.5 and mT3 4.5. The kinds in the
// second group leave mT2 and mT3 at 0.
TEST(StatisticsTest, MediansFollowTheDeviceType) {
    std::vector<AvgSample> samples;
    for (const std::int32_t hum : {10, 30, 20, 40}) samples.push_back(Sample(hum / 10.0, hum));
    struct Case {
        LoggerKind type;
        bool allTemperatures;
    };
    for (const Case& c : {Case{LoggerKind::dVizmo3, true}, Case{LoggerKind::dVizmo4, true},
                          Case{LoggerKind::dVadlec, true}, Case{LoggerKind::d97, true},
                          Case{LoggerKind::dTempOnly, false}, Case{LoggerKind::dAD, false},
                          Case{LoggerKind::dAdMicro, false}}) {
        // The sums are built by hand as the collector would hold them; FinishSlice turns them into
        // means, so AHUM goes from 100 to 25.
        SliceStats slice;
        slice.DevType = c.type;
        for (const AvgSample& s : samples) {
            slice.AT1 += s.t1;
            slice.AHUM += s.hum;
            slice.Cnt += 1;
        }
        FinishSlice(slice, samples);
        const int t = static_cast<int>(c.type);
        EXPECT_EQ(slice.mHum, 25) << t;
        EXPECT_EQ(slice.AHUM, 25) << t;
        EXPECT_DOUBLE_EQ(slice.mT1, 2.5) << t;
        EXPECT_DOUBLE_EQ(slice.mT2, c.allTemperatures ? 3.5 : 0) << t;
        EXPECT_DOUBLE_EQ(slice.mT3, c.allTemperatures ? 4.5 : 0) << t;
    }
    // An odd count takes the middle value after sorting.
    EXPECT_EQ(Median({3, 1, 2}), 2);
    EXPECT_EQ(Median({7}), 7);

    struct Bad {
        LoggerKind type;
        const char* message;
    };
    // Both dUnknown and a raw value cast to LoggerKind make FinishSlice throw MedianError, each
    // with its own message.
    for (const Bad& b : {Bad{LoggerKind::dUnknown, "TfLog.calc_med: Unknown device"},
                         Bad{static_cast<LoggerKind>(8), "fLog.calc_med unknown device type"}}) {
        SliceStats slice;
        slice.DevType = b.type;
        slice.Cnt = 4;
        try {
            FinishSlice(slice, samples);
            ADD_FAILURE() << b.message;
        } catch (const MedianError& e) {
            EXPECT_STREQ(e.what(), b.message);
        }
    }
}

// The 11:05 record is already in the new accumulator when closing the 10:00 dUnknown slice throws.
// The bad slice is lost and the new one is kept.
TEST(StatisticsTest, ASliceThatCannotBeFinishedIsDroppedAndTheNextStartsClean) {
    AvgCollector avg;
    avg.AddToAvg(At(10, 5), Sample(20, 100), 0, LoggerKind::dUnknown, 24);
    EXPECT_THROW(avg.AddToAvg(At(11, 5), Sample(30, 300), 0, LoggerKind::dUnknown, 24),
                 MedianError);
    EXPECT_TRUE(avg.ListAvg().empty());
    EXPECT_EQ(avg.Accumulator().Cnt, 1);
    EXPECT_EQ(avg.Accumulator().AT1, 30);

    // The slice that started at 11:05 finishes as dAD: AT1 = (30+40)/2 = 35, and the median of 300
    // and 500 is 400.
    avg.AddToAvg(At(11, 35), Sample(40, 500), 0, LoggerKind::dAD, 24);
    avg.FinishAvgAndSave(24);
    ASSERT_EQ(avg.ListAvg().size(), 1u);
    EXPECT_EQ(avg.ListAvg()[0].AT1, 35);
    EXPECT_EQ(avg.ListAvg()[0].mHum, 400);
}

// Rounding can leave the variance of equal values just below zero; all four deviations must still
// read 0 rather than the NaN a square root of a negative gives.
TEST(StatisticsTest, DeviationsOfEqualValuesAreZeroNotNaN) {
    AvgCollector avg;
    // Three times 22.1 leaves a sum of squares a hair below 3 * 22.1^2.
    for (const int minute : {1, 2, 3})
        avg.AddToAvg(At(10, minute), AvgSample{22.1, 23.1, 0.1, 3333}, 0, LoggerKind::dVizmo3, 24);
    avg.FinishAvgAndSave(24);
    ASSERT_EQ(avg.ListAvg().size(), 1u);
    const SliceStats& s = avg.ListAvg()[0];
    EXPECT_EQ(s.SigT1, 0);
    EXPECT_EQ(s.SigT2, 0);
    EXPECT_EQ(s.SigT3, 0);
    EXPECT_EQ(s.SigHum, 0);
}

TEST(StatisticsTest, AveragedRowsRoundHalvesToEven) {
    SliceStats slice;
    slice.dateTime = 45000.5;
    slice.AT1 = 21.4375;
    slice.AT2 = 21.125;  // a tie at 2 decimals
    slice.AT3 = -3.335;
    slice.AHUM = 24.5;
    slice.mT1 = 21.375;
    slice.mHum = 25.25;
    // The row number comes from the argument, not from the slice.
    const TableRow row = TableRowFromSlice(slice, 3);
    EXPECT_EQ(row.rowNumber, 3);
    EXPECT_EQ(row.hum, 24);
    EXPECT_DOUBLE_EQ(row.t1, 21.44);
    EXPECT_DOUBLE_EQ(row.t2, 21.12);
    EXPECT_DOUBLE_EQ(row.t3, -3.34);
    EXPECT_DOUBLE_EQ(row.mT1, 21.38);
    EXPECT_DOUBLE_EQ(row.mHum, 25.2);
    // A row made from a slice carries vol and vol+ of -2.
    EXPECT_EQ(row.vol, -2);
    EXPECT_EQ(row.volPlus, -2);

    // Statistics off: slices are kept, no rows.
    AvgCollector avg;
    // SetShowStatistics is never called here, so statistics stay off: the slice is kept but no row
    // is made.
    avg.AddToAvg(At(10, 5), Sample(1, 1), 0, LoggerKind::dAD, 24);
    avg.FinishAvgAndSave(24);
    EXPECT_EQ(avg.ListAvg().size(), 1u);
    EXPECT_TRUE(avg.Rows().empty());
}

// Averaged lines hold row, date, three temperatures, count, four medians and a final 0. Plain
// lines hold row, date, three temperatures, count, vol+ with one decimal and a final 0; fields are
// split by ';'.
TEST(StatisticsTest, ExportLinesAreByteExact) {
    TableRow averaged;
    averaged.rowNumber = 0;
    // The 10 ms vanish because the patterns print no fractions.
    averaged.dateTime = EncodeDateTime(2024, 3, 5, 10, 30, 0, 10);
    averaged.t1 = 21.44;
    averaged.t2 = -100;
    averaged.t3 = 0.5;
    averaged.hum = 1050;
    averaged.mT1 = 21.5;
    averaged.mT2 = 20;
    averaged.mT3 = 0.06;
    averaged.mHum = 1049.5;

    // 21.5625 and -0.0625 are ties that round to 21.56 and -0.06.
    TableRow plain = TableRowFrom(12, EncodeDateTime(2024, 12, 31, 23, 45, 0), 0, 2000, 21.4375,
                                  21.5625, -0.0625);
    TableRow calibrated = plain;
    // vol+ prints with one decimal, 43.4, while an uncalibrated row prints -2.0.
    calibrated.volPlus = 43.40078825707299;

    struct Case {
        const TableRow* row;
        bool isAverage;
        const char* pattern;
        char separator;
        const char* line;
    };
    const Case cases[] = {
        {&averaged, true, "yyyy.mm.dd hh:nn", '.',
         "0;2024.03.05 10:30;21.44;-100;0.5;1050;21.5;20;0.06;1049.5;0"},
        {&averaged, true, "dd/mm/yyyy hh:nn:ss", ',',
         "0;05.03.2024 10:30:00;21,44;-100;0,5;1050;21,5;20;0,06;1049,5;0"},
        {&plain, false, "yyyy.mm.dd hh:nn", '.',
         "12;2024.12.31 23:45;21.44;21.56;-0.06;2000;-2.0;0"},
        {&calibrated, false, "yyyy.mm.dd hh:nn", ',',
         "12;2024.12.31 23:45;21,44;21,56;-0,06;2000;43,4;0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportLine(*c.row, c.isAverage, c.pattern, ExportSettings(c.separator)), c.line);
}

using testing::ReadFile;
using testing::TempHome;

// Saving picks the first free number for the serial and today's date, so two saves give _0 and _1.
// Each row ends with CRLF.
TEST(StatisticsTest, SaveAvgMeasureWritesTheNextFreeAvgFile) {
    TempHome home;
    DataStore dm;
    dm.SetSaveFolder(home.path().string());
    dm.SetSerial(12345678);
    const std::vector<TableRow> rows = {
        TableRowFrom(0, EncodeDateTime(2024, 3, 5, 10, 0, 0), 0, 7, 1, 2, 3),
        TableRowFrom(1, EncodeDateTime(2024, 3, 5, 11, 0, 0), 0, 8, 1, 2, 3)};
    const std::string first = SaveAvgMeasure(dm, rows, false, "hh:nn", ExportSettings('.'));
    const std::string second = SaveAvgMeasure(dm, rows, false, "hh:nn", ExportSettings('.'));
    const std::string day = FormatDateTime("yyyy_mm_dd", Now());
    EXPECT_EQ(fs::path(first).filename().string(), "avg_12345678_" + day + "_0.csv");
    EXPECT_EQ(fs::path(second).filename().string(), "avg_12345678_" + day + "_1.csv");
    EXPECT_EQ(ReadFile(first), "0;10:00;1;2;3;7;-2.0;0\r\n1;11:00;1;2;3;8;-2.0;0\r\n");

    // A target folder that does not exist makes SaveTable throw std::runtime_error.
    EXPECT_THROW(
        SaveTable(home.path() / "no" / "such" / "x.csv", rows, true, "hh", ExportSettings('.')),
        std::runtime_error);
}

}  // namespace
}  // namespace vizmo
