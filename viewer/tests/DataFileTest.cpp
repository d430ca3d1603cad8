#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/FormatSettings.h"
#include "base/Strings.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WindowFormatSettings.h"
#include "viewer/DataFile.h"
#include "viewer/tests/ViewerTestSupport.h"

namespace vizmo {
namespace {

using testing::QuarterHourRecords;
using testing::TempHome;
using testing::WindowFormatSettings;
using testing::WriteDataFile;
using testing::WriteLines;

class DataFileTest : public ::testing::Test {
  protected:
    TempHome home;
    WindowFormatSettings formats;
    std::filesystem::path folder = home.Sub("data");
};

// What the data store wrote is what the loader reads, whatever pattern and
// decimal separator the user had set.
TEST_F(DataFileTest, FileWrittenByTheStoreReadsBackToTheSameValues) {
    struct Case {
        const char* pattern;
        const char* decimal;
    };
    const DateTime start = EncodeDateTime(2024, 3, 5, 14, 0, 0);
    for (const Case c : {Case{"yyyy.mm.dd hh:nn", "."}, Case{"dd.mm.yyyy hh:nn:ss", ","},
                         Case{"mm/dd/yyyy hh:nn", "."}}) {
        std::vector<Measurement> records = QuarterHourRecords(start, 400);
        // A record dated 2100 is written as an empty line: no record, but a line.
        records[10].year = 2100;
        const auto file = WriteDataFile(folder, 12345678, c.pattern, c.decimal, records);
        SetDecimalSeparator('.');

        const MeasurementColumns cols = LoadDataFile(file);
        ASSERT_EQ(cols.size(), records.size() - 1) << c.pattern;
        EXPECT_EQ(cols.serial, "12345678");
        EXPECT_EQ(cols.deviceType, LoggerKind::dVizmo3);
        std::int32_t lo = 5000, hi = 0;
        for (std::size_t r = 0, i = 0; i < records.size(); ++i) {
            if (i == 10) continue;
            const Measurement& m = records[i];
            SCOPED_TRACE(std::string(c.pattern) + " line " + std::to_string(i));
            EXPECT_EQ(cols.idx[r], i);
            EXPECT_EQ(cols.dateTime[r], m.dateTime);
            EXPECT_EQ(cols.gtm[r], m.gtm);
            EXPECT_EQ(cols.t1[r], m.t1);
            EXPECT_EQ(cols.t2[r], m.t2);
            EXPECT_EQ(cols.t3[r], m.t3);
            EXPECT_EQ(cols.hum[r], m.hum);
            EXPECT_EQ(cols.mvs[r], m.mvs);
            EXPECT_EQ(cols.ErFlag[r], m.ErFlag);
            lo = std::min(lo, m.hum);
            hi = std::max(hi, m.hum);
            ++r;
        }
        EXPECT_EQ(cols.minTick, lo);
        EXPECT_EQ(cols.maxTick, hi);
        EXPECT_EQ(cols.displayedRows.size(), cols.size());

        const FileSummary s = ReadFileSummary(file);
        EXPECT_EQ(s.count, 400);
        EXPECT_EQ(s.dataFrom, start);
        EXPECT_EQ(s.dataTo, records.back().dateTime);
        EXPECT_EQ(s.devId, 1);
    }
}

TEST_F(DataFileTest, RecordsOutsideTheRangeStayButAreNotDisplayed) {
    const DateTime start = EncodeDateTime(2024, 3, 5, 0, 0, 0);
    const auto file =
        WriteDataFile(folder, 1, "dd.mm.yyyy hh:nn:ss", ".", QuarterHourRecords(start, 96 * 4));
    // From 6 March (a minute's lead) to 6 March + 0.9999 day.
    const DateTime from = EncodeDate(2024, 3, 6), to = EncodeDate(2024, 3, 6);
    std::size_t progressCalls = 0;
    const MeasurementColumns cols = LoadDataFile(file, from, to, [&](std::size_t, std::size_t max) {
        EXPECT_EQ(max, 96u * 4 - 1);
        ++progressCalls;
    });
    EXPECT_GT(progressCalls, 0u);
    ASSERT_EQ(cols.size(), 96u * 4);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < cols.size(); ++i) {
        const bool in = cols.dateTime[i] > from - 1.0 / 1440 && cols.dateTime[i] < to + 0.9999;
        if (in) expected.push_back(i);
    }
    EXPECT_EQ(cols.displayedRows, expected);
    EXPECT_EQ(expected.front(), 96u);  // 6 March 00:00
    EXPECT_EQ(expected.back(), 191u);  // 6 March 23:45

    // A negative bound shows everything.
    EXPECT_EQ(LoadDataFile(file, -1, to).displayedRows.size(), cols.size());
}

TEST_F(DataFileTest, DeviceKindComesFromTheFirstLine) {
    struct Case {
        std::int32_t mvs;
        LoggerKind kind;
    };
    for (const Case c : {Case{204, LoggerKind::dTempOnly}, Case{-1, LoggerKind::dVizmo3},
                         Case{1, LoggerKind::dVizmo3}, Case{207, LoggerKind::d97}}) {
        const auto file = folder / ("data_" + std::to_string(c.mvs) + ".csv");
        WriteLines(file, {"0;05.03.2024 14:00;0;20;-100;-100;0;" + std::to_string(c.mvs) + ";0;",
                          "1;05.03.2024 14:15;0;20;-100;-100;0;0;0;"});
        EXPECT_EQ(LoadDataFile(file).deviceType, c.kind) << c.mvs;
        EXPECT_EQ(ReadFileSummary(file).devId, static_cast<std::uint8_t>(c.kind)) << c.mvs;
    }
}

TEST_F(DataFileTest, CommaSeparatedAndUndetectableFilesLoad) {
    // Comma separated, month first (no part above 12, nothing changes): the
    // guess reads 03/05/2024 as 5 March.
    const auto us = folder / "data_00000001.csv";
    WriteLines(
        us, {"0,03/05/2024 14:00,0,21.5,22,23,100,0,0", "1,03/05/2024 14:15,0,21.5,22,23,200,0,0",
             "2,03/05/2024 14:30,0,21.5,22,23,300,0,0"});
    const MeasurementColumns a = LoadDataFile(us);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a.dateTime[1], EncodeDateTime(2024, 3, 5, 14, 15, 0));
    EXPECT_EQ(a.hum[2], 300);
    EXPECT_EQ(a.serial, "00000001");

    // Year first with "/": the guess reads 2024/03/05 as 5 March.
    const auto iso = folder / "data_x.csv";
    WriteLines(iso, {"0;2024/03/05 14:00;0;21,5;22;23;100;0;0;",
                     "1;2024/03/05 14:15;0;21,5;22;23;200;0;0;"});
    const FileSummary s = ReadFileSummary(iso);
    EXPECT_EQ(s.format.shortDatePattern, "yyyy/mm/dd");
    EXPECT_EQ(s.dataTo, EncodeDateTime(2024, 3, 5, 14, 15, 0));
    const MeasurementColumns b = LoadDataFile(iso);
    EXPECT_EQ(b.t1[0], 21.5);
    EXPECT_EQ(b.serial, "0");
}

TEST_F(DataFileTest, LeadingEmptyLinesDoNotHideTheDateFormat) {
    // A logger whose clock was not set yet: its first records are written as
    // empty lines.
    std::vector<Measurement> records = QuarterHourRecords(EncodeDateTime(2024, 3, 5, 14, 0, 0), 6);
    records[0].year = 2000;
    records[1].year = 2000;
    const auto file = WriteDataFile(folder, 7, "yyyy.mm.dd hh:nn", ".", records);
    const MeasurementColumns cols = LoadDataFile(file);
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols.idx[0], 2u);
    EXPECT_EQ(cols.dateTime[0], records[2].dateTime);
    EXPECT_EQ(cols.dateTime[3], records[5].dateTime);
}

// Files the detection could misread from their sampled lines are read right,
// every date of them.
TEST_F(DataFileTest, FilesTheDetectionWouldMisreadAreReadRight) {
    struct Case {
        const char* pattern;
        int count;
        int stepMinutes;
        bool undatedLast = false;  // a last record the store writes as an empty line
    };
    const Case cases[] = {
        // A pattern a user may choose: the year above 12 looked like the day.
        {"dd.mm.yy hh:nn", 200, 15},
        // Eight-hourly: line 96 is in the next month, taken for the day.
        {"yyyy.mm.dd hh:nn", 200, 480},
        // Month first, first day 5: line 96 changes the month first; the
        // file ends on 20 May.
        {"mm/dd/yyyy hh:nn", 229, 480},
        {"mm/dd/yyyy hh:nn", 229, 480, true},
        // Eight-hourly to 10 April: no sampled date has a part above 12, the
        // first of those further on decides.
        {"mm/dd/yyyy hh:nn", 111, 480},
        {"dd/mm/yyyy hh:nn", 111, 480},
    };
    const DateTime start = EncodeDateTime(2024, 3, 5, 0, 0, 0);
    for (const Case& c : cases) {
        std::vector<Measurement> records;
        for (int i = 0; i < c.count; ++i)
            records.push_back(testing::MakeMeasurement(start + i * c.stepMinutes / 1440.0, 20, 21,
                                                       22, 1000 + i, 0));
        for (Measurement& m : records)  // the date-time its parts give, as a reader gets it
            m.dateTime = EncodeDateTime(m.year, m.month, m.day, m.hh, m.mm, m.ss);
        std::vector<Measurement> written = records;
        if (c.undatedLast) {
            written.push_back(records.back());
            written.back().year = 2100;
        }
        const auto file = WriteDataFile(folder, 12345678, c.pattern, ".", written);

        const FileSummary s = ReadFileSummary(file);
        EXPECT_EQ(s.dataFrom, records.front().dateTime) << c.pattern;
        // The summary's last date is the last line's: none on an empty line.
        EXPECT_EQ(s.dataTo, c.undatedLast ? 0 : records.back().dateTime) << c.pattern;
        const MeasurementColumns cols = LoadDataFile(file);
        ASSERT_EQ(cols.size(), records.size()) << c.pattern;
        for (std::size_t i = 0; i < records.size(); ++i)
            ASSERT_EQ(cols.dateTime[i], records[i].dateTime) << c.pattern << " line " << i;
    }
}

TEST_F(DataFileTest, AnEmptyLineAtASampledPlaceDoesNotStopTheRead) {
    // A record dated 2100 at line 96, where the detection looks: the store
    // wrote it as an empty line.
    std::vector<Measurement> records =
        QuarterHourRecords(EncodeDateTime(2024, 3, 5, 14, 0, 0), 300);
    records[96].year = 2100;
    const auto file = WriteDataFile(folder, 7, "dd.mm.yyyy hh:nn", ".", records);
    const FileSummary s = ReadFileSummary(file);
    EXPECT_EQ(s.count, 300);
    EXPECT_EQ(s.dataFrom, records.front().dateTime);
    EXPECT_EQ(s.dataTo, records.back().dateTime);
    const MeasurementColumns cols = LoadDataFile(file);
    ASSERT_EQ(cols.size(), 299u);
    EXPECT_EQ(cols.dateTime[96], records[97].dateTime);
}

TEST_F(DataFileTest, OneLineFileHasNoSummaryAndNoRecords) {
    const auto file = folder / "data_12345678_2024_03_05_0.csv";
    WriteLines(file, {"File is empty"});
    const FileSummary s = ReadFileSummary(file);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.dataFrom, 0);
    EXPECT_EQ(s.dataTo, 0);
    const MeasurementColumns cols = LoadDataFile(file);
    EXPECT_TRUE(cols.empty());
    EXPECT_EQ(cols.deviceType, LoggerKind::dUnknown);
    DataStore dataStore;
    EXPECT_TRUE(ConvertDataFile(file, dataStore).empty());
    EXPECT_FALSE(std::filesystem::exists(folder / ("conv_" + file.filename().string())));
}

}  // namespace
}  // namespace vizmo
