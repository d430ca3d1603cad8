/*
 * Checks how DataStore turns Measurement records into numbered, semicolon-separated data lines,
 * repairing out-of-range date and time fields on the way. It also checks how the decimal separator
 * and the Vadlec date pattern affect lines added later. Further tests save the lines to CSV files
 * under the first unused name, fill the measurement table with converted rows and keys, and drive
 * the store from two threads at once. Each test gets a fresh fixture, so the line index and table
 * keys start at 0.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/DatePattern.h"
#include "base/DateTime.h"
#include "base/FormatSettings.h"
#include "store/DataStore.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WindowFormatSettings.h"

namespace vizmo {
namespace {

using testing::ReadFile;
using testing::TempHome;
using testing::WindowFormatSettings;

// Builds a record with the given calendar fields and fixed readings; dateTime and ErFlag are not
// set here, so callers that depend on them set them.
Measurement Record(int year, int month, int day, int hh, int mm, int ss) {
    Measurement m;
    m.year = static_cast<uint16_t>(year);
    m.month = static_cast<uint8_t>(month);
    m.day = static_cast<uint8_t>(day);
    m.hh = static_cast<uint8_t>(hh);
    m.mm = static_cast<uint8_t>(mm);
    m.ss = static_cast<uint8_t>(ss);
    // These readings reappear verbatim in every expected line as 4;21.5625;-1;127.9375;2748;204.
    // The fractions are sixteenths (21 + 9/16, 127 + 15/16) and exact in binary, so formatting
    // shows no stray rounding digits.
    m.gtm = 4;
    m.t1 = 21.5625;
    m.t2 = -1.0;
    m.t3 = 127.9375;
    m.hum = 2748;
    m.mvs = 204;
    return m;
}

// Members are constructed in declaration order, so the temporary home and the window separators
// are in place before the DataStore is built, and they outlive it on teardown.
class DataFileTest : public ::testing::Test {
  protected:
    TempHome home;
    WindowFormatSettings formats;
    DataStore dataStore;
};

TEST_F(DataFileTest, DataLinesAreFormattedRepairedAndNumbered) {
    // One record per case, all fed in order to the same store: line is the whole expected line,
    // and hhAfter is the hour the test expects in the record after AddMeasurement.
    struct Case {
        const char* what;
        Measurement record;
        DateTime dateTime;  // as the record arrives
        uint8_t erFlag;     // as the record arrives
        const char* line;
        uint8_t hhAfter;
    };
    // A date with no time part, so the repaired hour-61 case prints 00:00.
    const DateTime midnight = EncodeDate(2024, 3, 5);
    // Worked cases: hour 61 with flag 33 keeps the given midnight, is cut to 60 in the record and
    // is flagged 1. Second 60 gives midnight of the record's day and flag 33, while the hour stays
    // 23. 30 February gives date-time 0, printed 1899.12.30, and flag 34. Month 13 AND 12 is
    // binary 1101 & 1100 = 12. Years 2000 and 2100 give empty lines but still take an index, so
    // the line after year 2100 starts with 3.
    const Case cases[] = {
        {"plain record, date-time built from its fields", Record(2024, 3, 5, 14, 30, 0), 0, 0,
         "0;2024.03.05 14:30;4;21.5625;-1;127.9375;2748;204;0;", 14},
        {"hour 61 from the parser (midnight, flag 33) is clamped to 60 and flagged 1",
         Record(2024, 3, 5, 61, 0, 0), midnight, 33,
         "1;2024.03.05 00:00;4;21.5625;-1;127.9375;2748;204;1;", 60},
        {"year 2100 gives an empty line", Record(2100, 3, 5, 14, 30, 0), 0, 0, "", 14},
        {"the index still counts the empty line", Record(2024, 3, 5, 14, 45, 0), 0, 0,
         "3;2024.03.05 14:45;4;21.5625;-1;127.9375;2748;204;0;", 14},
        {"a flag that needs no repair is kept", Record(2024, 3, 5, 15, 0, 0), 0, 7,
         "4;2024.03.05 15:00;4;21.5625;-1;127.9375;2748;204;7;", 15},
        {"second 60 is no valid time: midnight, flag 33", Record(2024, 3, 5, 23, 59, 60), 0, 0,
         "5;2024.03.05 00:00;4;21.5625;-1;127.9375;2748;204;33;", 23},
        {"30 February: date-time 0, flag 34", Record(2024, 2, 30, 10, 0, 0), 0, 0,
         "6;1899.12.30 00:00;4;21.5625;-1;127.9375;2748;204;34;", 10},
        {"month 13 becomes 12 (AND 12), flag 1", Record(2024, 13, 5, 10, 0, 0), 0, 0,
         "7;2024.12.05 10:00;4;21.5625;-1;127.9375;2748;204;1;", 10},
        {"year 2001 is the first year written", Record(2001, 1, 1, 0, 0, 0), 0, 0,
         "8;2001.01.01 00:00;4;21.5625;-1;127.9375;2748;204;0;", 0},
        {"year 2000 is not", Record(2000, 1, 1, 0, 0, 0), 0, 0, "", 0},
    };
    // Collects every expected line, empty ones included, so the final comparison also checks that
    // empty lines keep their place.
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Measurement m = c.record;
        m.dateTime = c.dateTime;
        m.ErFlag = c.erFlag;
        // The test expects AddMeasurement to write back into m, which the hhAfter check reads.
        dataStore.AddMeasurement(m);
        EXPECT_EQ(dataStore.DataLines().back(), c.line);
        EXPECT_EQ(m.hh, c.hhAfter);
        expected.push_back(c.line);
    }
    EXPECT_EQ(dataStore.DataLines(), expected);
    // Ten cases give LastKey 9: keys follow the line index, empty lines included.
    EXPECT_EQ(dataStore.LastKey(), static_cast<int32_t>(expected.size()) - 1);
}

TEST_F(DataFileTest, DecimalSeparatorAndVadlecPatternApplyToLaterLines) {
    Measurement m = Record(2024, 3, 5, 14, 30, 0);
    // The separator set through the store also becomes the global DecimalSeparator. Only t1 and t3
    // carry fractions, so only they change; -1 has none and prints the same either way.
    dataStore.SetFloatSeparator(",");
    EXPECT_EQ(DecimalSeparator(), ',');
    dataStore.AddMeasurement(m);
    EXPECT_EQ(dataStore.DataLines().back(), "0;2024.03.05 14:30;4;21,5625;-1;127,9375;2748;204;0;");

    // An unusable setting falls back to the point when lines are written;
    // an empty one leaves the separator alone.
    dataStore.SetFloatSeparator("x");
    dataStore.AddMeasurement(m);
    EXPECT_EQ(dataStore.DataLines().back(), "1;2024.03.05 14:30;4;21.5625;-1;127.9375;2748;204;0;");
    // The global is set to a comma directly, so the following check shows that the empty setting
    // leaves it unchanged.
    SetDecimalSeparator(',');
    dataStore.SetFloatSeparator("");
    EXPECT_EQ(DecimalSeparator(), ',');

    // Back to the point first, so only the date part of the next line differs.
    dataStore.SetFloatSeparator(".");
    dataStore.SetDateTimeFormatVadlec("dd/mm/yyyy hh:nn:ss");
    dataStore.SetVadlecMode(true);
    // A zero dateTime makes the date-time come from the fields again, so the new second 25 shows
    // under the Vadlec pattern, which carries seconds; its slashes print as points.
    m.ss = 25;
    m.dateTime = 0;
    dataStore.AddMeasurement(m);
    EXPECT_EQ(dataStore.DataLines().back(),
              "2;05.03.2024 14:30:25;4;21.5625;-1;127.9375;2748;204;0;");
    // After Vadlec mode is switched off, DateTimeFormat still reports the pattern set above.
    dataStore.SetVadlecMode(false);
    EXPECT_EQ(dataStore.DateTimeFormat(), "dd/mm/yyyy hh:nn:ss");
}

TEST_F(DataFileTest, SaveToCsvWritesExactBytesUnderFreeNames) {
    const std::string folder = home.Sub("DATA");
    dataStore.SetSaveFolder(folder);
    dataStore.SetSerial(12345678);
    // Today's date in the same yyyy_mm_dd form the file names use; names take the form
    // folder/data_<serial>_<date>_<id>.csv.
    const std::string date = FormatDateTime("yyyy_mm_dd", Now());

    Measurement a = Record(2024, 3, 5, 14, 30, 0);
    Measurement b = Record(2100, 3, 5, 14, 30, 0);
    Measurement c = Record(2024, 3, 5, 14, 45, 0);
    dataStore.AddMeasurement(a);
    dataStore.AddMeasurement(b);
    dataStore.AddMeasurement(c);
    const SavedFiles files = dataStore.SaveDataFile();
    EXPECT_EQ(files.dataFile, folder + "/data_12345678_" + date + "_0.csv");
    EXPECT_EQ(files.binaryFile, folder + "/binary_12345678_" + date + "_0.csv");
    EXPECT_EQ(files.commandFile, dataStore.CommandFile());
    const std::string firstFile =
        "0;2024.03.05 14:30;4;21.5625;-1;127.9375;2748;204;0;\r\n"
        "\r\n"
        "2;2024.03.05 14:45;4;21.5625;-1;127.9375;2748;204;0;\r\n";
    EXPECT_EQ(ReadFile(files.dataFile), firstFile);
    // No binary lines were added, so no binary file is created, though its name is still reported.
    EXPECT_FALSE(std::filesystem::exists(files.binaryFile));

    // The next download of the day gets the next identifier; a download
    // without records still leaves a file saying so, and error markers go to
    // the binary file.
    dataStore.ClearDownloadLines();
    dataStore.AddBinaryLine("@D00000000000000000;@000100<-@E=$000000 ERRROR");
    // _0 now exists, so this save takes identifier 1 and leaves the first file as it was.
    const SavedFiles empty = dataStore.SaveDataFile();
    EXPECT_EQ(empty.dataFile, folder + "/data_12345678_" + date + "_1.csv");
    EXPECT_EQ(ReadFile(empty.dataFile), "File is empty\r\n");
    EXPECT_EQ(ReadFile(empty.binaryFile), "@D00000000000000000;@000100<-@E=$000000 ERRROR\r\n");
    EXPECT_EQ(ReadFile(files.dataFile), firstFile);
}

TEST_F(DataFileTest, SaveToCsvIntoMissingFolderThrowsAndLeavesNothing) {
    dataStore.SetSaveFolder((home.path() / "no" / "such").string());
    Measurement m = Record(2024, 3, 5, 14, 30, 0);
    dataStore.AddMeasurement(m);
    // A save folder that does not exist is not created: the save throws and nothing appears under
    // the home folder.
    EXPECT_ANY_THROW(dataStore.SaveDataFile());
    EXPECT_FALSE(std::filesystem::exists(home.path() / "no"));
}

TEST_F(DataFileTest, MeasurementTableRowsAndKeys) {
    Measurement m = Record(2024, 3, 5, 12, 0, 0);
    m.dateTime = 2.5;  // halves round to the even day
    m.hum = 119;
    m.serial = "  ";
    m.Adapter = "123456789012";
    m.v_full = 0.25;
    m.gtm = -48;
    dataStore.AppendToMeasurements(m);
    m.dateTime = 3.5;
    m.hum = 81;
    m.serial = "94123456";
    dataStore.AppendToMeasurements(m);

    dataStore.WithMeasurementTable([](MemTable<MeasurementRow>& t) {
        ASSERT_EQ(t.RecordCount(), 2u);
        EXPECT_EQ(t[0].pkey, 0);
        EXPECT_EQ(t[1].pkey, 1);
        // dateTime 2.5 gives day 2 and 3.5 gives day 4.
        EXPECT_EQ(t[0].dayNumber, 2);
        EXPECT_EQ(t[1].dayNumber, 4);
        // 119 / 40 = 2.975 gives 2, with the fraction dropped.
        EXPECT_EQ(t[0].hum40, 2);
        // A serial made only of blanks gives no Serial value.
        EXPECT_FALSE(t[0].Serial.has_value());
        EXPECT_EQ(t[1].Serial, "94123456");
        // Only the first ten characters of the 12-character adapter are kept.
        EXPECT_EQ(t[0].adapter, "1234567890");
        // v_full 0.25 becomes vol 25.0, a factor of 100.
        EXPECT_DOUBLE_EQ(t[0].vol, 25.0);
        EXPECT_EQ(t[0].gtm, -48);
        // Row 1 (hum 81) comes before row 0 (hum 119) in the hum_idx order.
        EXPECT_EQ(t.Ordered("hum_idx"), (std::vector<size_t>{1, 0}));
        EXPECT_EQ(t.Locate([](const MeasurementRow& r) { return r.hum == 81; }), 1u);
    });

    // After the indexes are dropped and the download cleared, the test expects a table with no
    // indexes whose next row takes key 0 again.
    dataStore.DropMeasurementIndexes();
    dataStore.ClearDownloadLines();
    dataStore.AppendToMeasurements(m);
    dataStore.WithMeasurementTable([](MemTable<MeasurementRow>& t) {
        EXPECT_FALSE(t.HasIndex("pkey_idx"));
        EXPECT_FALSE(t.HasIndex("hum_idx"));
        ASSERT_EQ(t.RecordCount(), 1u);
        EXPECT_EQ(t[0].pkey, 0);
    });
}

TEST_F(DataFileTest, WindowAndWorkerThreadsShareTheModule) {
    // The window adds measurement lines while the worker logs commands and
    // diagnostic chunks and switches the date pattern; no line may be lost
    // or torn (the thread sanitizer build checks the locking).
    dataStore.SetSaveFolder(home.Sub("DATA"));
    dataStore.SetSerial(5);
    constexpr int kLines = 300;
    // Captures by reference; the join below has to come before any result is read.
    std::thread window([&] {
        for (int i = 0; i < kLines; ++i) {
            Measurement m = Record(2024, 3, 5, 14, 30, 0);
            dataStore.AddMeasurement(m);
            dataStore.AppendToMeasurements(m);
        }
    });
    // Dated and coded like a 20EC chunk, so each call adds one diagnostic line, 300 in all.
    Measurement kk = Record(2024, 4, 2, 14, 45, 0);
    kk.diagnosticCode = "20EC";
    kk.diagnosticData = "00120305FF07";
    for (int i = 0; i < kLines; ++i) {
        dataStore.LogCommand("D", sCommand);
        dataStore.AddDiagnosticChunk(kk);
        // Flipping the mode and the separator on every pass races the window's formatting; since
        // either setting may apply to any line, only the index prefix is compared.
        dataStore.SetVadlecMode(i % 2 == 0);
        dataStore.SetFloatSeparator(i % 2 == 0 ? "." : ",");
    }
    window.join();
    const std::vector<std::string> lines = dataStore.DataLines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kLines));
    // Each line has to start with its own index and a semicolon, from 0; to 299; in order, so no
    // line was lost, repeated or reordered.
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(lines[i].substr(0, std::to_string(i).size() + 1), std::to_string(i) + ";");
    EXPECT_EQ(dataStore.DiagnosticLines().size(), static_cast<size_t>(kLines));
    dataStore.WithMeasurementTable(
        [](MemTable<MeasurementRow>& t) { EXPECT_EQ(t.RecordCount(), 300u); });
}

}  // namespace
}  // namespace vizmo
