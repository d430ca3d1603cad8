/*
 * Exercises the data file list against files written into a temporary home's data folder.
 * ListDataFiles reads each data file in name order for its summary and returns the nodes newest
 * name first; FileListCellText and FileListSort render and sort those nodes. ConvertDataFiles
 * lists the folder, then writes a conv_ copy of each readable file in the store's current pattern,
 * and ResolveDataFolder finds the folder. Both batch calls report progress per file and check a
 * cancel flag between files.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "base/DatePattern.h"
#include "base/DateTime.h"
#include "base/FormatSettings.h"
#include "base/Strings.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WindowFormatSettings.h"
#include "viewer/DataFileList.h"
#include "viewer/tests/ViewerTestSupport.h"

namespace vizmo {
namespace {

namespace fs = std::filesystem;
using testing::QuarterHourRecords;
using testing::TempHome;
using testing::WindowFormatSettings;
using testing::WriteDataFile;
using testing::WriteLines;

class DataFileListTest : public ::testing::Test {
  protected:
    TempHome home;
    WindowFormatSettings formats;
    // The data folder under the temporary home; DataFolderMustExist finds it again by the relative
    // name data.
    fs::path folder = home.Sub("data");
};

TEST_F(DataFileListTest, ListsDataFilesNewestNameFirstWithSummaries) {
    const DateTime start = EncodeDateTime(2024, 3, 5, 14, 0, 0);
    // 200 quarter-hour records from 14:00 on 5 March end at 15:45 on 7 March, hence the dataTo
    // cell 07.03.2024.
    WriteDataFile(folder, 11111111, "yyyy.mm.dd hh:nn", ".", QuarterHourRecords(start, 200, 204));
    // Day 15 tells the order even in a file shorter than a day.
    const DateTime start2 = EncodeDateTime(2024, 3, 15, 8, 0, 0);
    WriteDataFile(folder, 22222222, "dd.mm.yyyy hh:nn:ss", ",", QuarterHourRecords(start2, 5));
    // Resets the separator to '.' before listing, so the file written with ',' is not read under a
    // matching setting.
    SetDecimalSeparator('.');
    // A one-line file still counts as a data file, even with an upper-case name.
    WriteLines(folder / "DATA_33333333_x.CSV", {"File is empty"});
    // Not data files of the list.
    WriteLines(folder / "conv_data_11111111.csv", {"0;x;", "1;y;"});
    WriteLines(folder / "notes.txt", {"a", "b"});
    fs::create_directories(folder / "data_folder.csv");

    std::vector<std::string> seen;
    const std::vector<DataFileNode> nodes =
        ListDataFiles(folder, [&](std::int32_t n, std::int32_t total, const std::string& name) {
            EXPECT_EQ(total, 3);
            EXPECT_EQ(n, static_cast<std::int32_t>(seen.size()) + 1);
            seen.push_back(name);
        });
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(seen.front(), "DATA_33333333_x.CSV");  // name order, letter case as it comes

    // Shown in reverse reading order.
    EXPECT_EQ(nodes[0].serial, "22222222");
    EXPECT_EQ(nodes[0].number, 3);
    EXPECT_EQ(nodes[0].count, 5);
    EXPECT_EQ(nodes[0].dataFrom, start2);
    // Five records from 08:00 end at 09:00.
    EXPECT_EQ(nodes[0].dataTo, EncodeDateTime(2024, 3, 15, 9, 0, 0));
    EXPECT_EQ(FileListCellText(nodes[0], FileColumn::devId), "Viz3");

    EXPECT_EQ(nodes[1].serial, "11111111");
    EXPECT_EQ(nodes[1].count, 200);
    EXPECT_EQ(FileListCellText(nodes[1], FileColumn::devId), "Ther");
    EXPECT_EQ(FileListCellText(nodes[1], FileColumn::dataFrom), "05.03.2024");
    EXPECT_EQ(FileListCellText(nodes[1], FileColumn::dataTo), "07.03.2024");

    // A one-line file lists with count 0 and no dates.
    EXPECT_EQ(nodes[2].serial, "33333333");
    EXPECT_EQ(nodes[2].count, 0);
    EXPECT_EQ(FileListCellText(nodes[2], FileColumn::dataFrom), "");
    EXPECT_EQ(FileListCellText(nodes[2], FileColumn::devId), "Unkn");

    // The time stamp is the file's, in local time.
    const DateTime now = Now();
    // created is checked only to lie within an hour of now, since the files were just written.
    for (const DataFileNode& n : nodes) EXPECT_NEAR(n.created, now, 1.0 / 24) << n.fileName;
    EXPECT_EQ(FileListCellText(nodes[0], FileColumn::created),
              FormatDateTime("dd.mm.yyyy hh:nn", nodes[0].created));
}

TEST_F(DataFileListTest, HeaderClicksSortAndReverse) {
    const auto node = [](const char* serial, std::int32_t count, DateTime from, std::uint8_t dev) {
        DataFileNode n;
        n.serial = serial;
        n.fileName = serial;
        n.count = count;
        n.dataFrom = from;
        n.devId = dev;
        return n;
    };
    // The third and fourth arguments are dataFrom and devId; 00000010 and 00000002 share date 3 to
    // show that the sort is stable.
    std::vector<DataFileNode> nodes = {node("00000010", 5, 3, 2), node("abc", 9, 1, 1),
                                       node("00000002", 1, 3, 4), node("00000100", 7, 2, 0)};
    const auto order = [&nodes] {
        std::string s;
        for (const DataFileNode& n : nodes) s += n.fileName + " ";
        return s;
    };
    FileListSort sort;
    // The first click on a column sorts ascending and returns true; serials compare as numbers, so
    // 00000002 comes before 00000010.
    ASSERT_TRUE(sort.HeaderClick(nodes, FileColumn::serial));  // "abc" counts as 0
    EXPECT_EQ(order(), "abc 00000002 00000010 00000100 ");
    sort.HeaderClick(nodes, FileColumn::serial);
    EXPECT_FALSE(sort.ascending());
    EXPECT_EQ(order(), "00000100 00000010 00000002 abc ");
    // A filename click returns false and leaves the order as it was.
    EXPECT_FALSE(sort.HeaderClick(nodes, FileColumn::filename));
    EXPECT_EQ(order(), "00000100 00000010 00000002 abc ");
    sort.HeaderClick(nodes, FileColumn::dataFrom);  // another column: ascending
    EXPECT_TRUE(sort.ascending());
    EXPECT_EQ(order(), "abc 00000100 00000010 00000002 ");  // equal dates keep their order
    sort.HeaderClick(nodes, FileColumn::count);
    EXPECT_EQ(order(), "00000002 00000010 00000100 abc ");
    sort.HeaderClick(nodes, FileColumn::devId);
    // A second click on the same column reverses it, giving devIds 4, 2, 1, 0.
    sort.HeaderClick(nodes, FileColumn::devId);
    EXPECT_EQ(order(), "00000002 00000010 abc 00000100 ");
    EXPECT_LT(CompareFileNodes(nodes[3], nodes[2], FileColumn::devId), 0);
    EXPECT_GT(CompareFileNodes(nodes[0], nodes[0], FileColumn::dataFrom), 0);
}

TEST_F(DataFileListTest, ConvertWritesCopiesInTheCurrentPattern) {
    const DateTime start = EncodeDateTime(2024, 3, 5, 14, 0, 0);
    std::vector<Measurement> records = QuarterHourRecords(start, 150);
    records[3].year = 2100;  // an empty line stays empty and keeps its number
    const fs::path original = WriteDataFile(folder, 12345678, "yyyy.mm.dd hh:nn", ".", records);
    WriteLines(folder / "data_99999999.csv", {"File is empty"});

    // What the store writes for the same records now.
    const std::vector<std::string> expected = [&] {
        DataStore dataStore;
        dataStore.SetDateTimeFormat("dd.mm.yyyy hh:nn:ss");
        dataStore.SetFloatSeparator(",");
        for (Measurement m : records) dataStore.AddMeasurement(m);
        return dataStore.DataLines();
    }();

    DataStore store;
    store.SetDateTimeFormat("dd.mm.yyyy hh:nn:ss");
    store.SetFloatSeparator(",");
    std::vector<std::string> progress;
    const ConvertOutcome outcome = ConvertDataFiles(
        folder, store,
        [&](std::int32_t, std::int32_t, const std::string& name) { progress.push_back(name); });
    const std::vector<fs::path>& written = outcome.written;
    EXPECT_TRUE(outcome.failed.empty());
    // Only the file with records gets a copy; the one-line file is listed and passed on without
    // one.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], folder / ("conv_" + original.filename().string()));
    EXPECT_EQ(progress.size(), 4u);  // listed, then converted
    const std::vector<std::string> lines = LoadTextLines(written[0]);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4].substr(0, 22), "4;05.03.2024 15:00:00;");

    // The copy is no data file of the list.
    EXPECT_EQ(ListDataFiles(folder).size(), 2u);
}

// Cancelling stops before the next file: what was read or written stays,
// nothing after it is touched.
TEST_F(DataFileListTest, CancelStopsListingAndBatchBeforeTheNextFile) {
    const DateTime start = EncodeDateTime(2024, 3, 5, 14, 0, 0);
    for (int serial : {11111111, 22222222, 33333333})
        WriteDataFile(folder, serial, "dd.mm.yyyy hh:nn", ".", QuarterHourRecords(start, 5));

    std::atomic<bool> cancel{false};
    // The callback cancels during the first file, so the listing keeps that file, fully read, and
    // reads no more.
    const std::vector<DataFileNode> listed = ListDataFiles(
        folder, [&](std::int32_t, std::int32_t, const std::string&) { cancel = true; }, &cancel);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].serial, "11111111");
    EXPECT_GT(listed[0].count, 0);

    // Three files listed, then the cancel comes as the second is converted.
    cancel = false;
    int calls = 0;
    DataStore store;
    store.SetDateTimeFormat("dd.mm.yyyy hh:nn:ss");
    const ConvertOutcome outcome = ConvertDataFiles(
        folder, store,
        [&](std::int32_t, std::int32_t, const std::string&) {
            // Calls 1 to 3 are the listing, and calls 4 and 5 are the first two conversions. The
            // second conversion finishes before the stop, so two copies exist.
            if (++calls == 5) cancel = true;
        },
        &cancel);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.failed.empty());
    ASSERT_EQ(outcome.written.size(), 2u);
    std::vector<std::string> conv;
    for (const auto& entry : fs::directory_iterator(folder))
        if (StartsText("conv_", entry.path().filename().string()))
            conv.push_back(entry.path().filename().string());
    EXPECT_EQ(conv.size(), 2u);

    // Cancelled while listing: nothing converted, and said so.
    cancel = true;
    // With the flag already set, the listing stops at once and the outcome reports a cancel.
    const ConvertOutcome none = ConvertDataFiles(folder, store, {}, &cancel);
    EXPECT_TRUE(none.cancelled);
    EXPECT_TRUE(none.written.empty());
    // Not cancelled: every file, and no claim of a cancel.
    cancel = false;
    EXPECT_FALSE(ConvertDataFiles(folder, store, {}, &cancel).cancelled);
}

// A file the reader cannot make sense of is listed with its error, and the
// batch converts the others and names it at the end.
TEST_F(DataFileListTest, UnreadableFilesAreListedWithTheirErrorAndSkippedByTheBatch) {
    const DateTime start = EncodeDateTime(2024, 3, 15, 14, 0, 0);
    const fs::path good =
        WriteDataFile(folder, 12345678, "dd.mm.yyyy hh:nn", ".", QuarterHourRecords(start, 20));
    // Dashes in the date give Cannot find separator; an hour of 1x gives an error that quotes it.
    WriteLines(folder / "data_00000001.csv", {"0;2024-03-05 14:00;0;1;1;1;1;0;0;", "1;x;"});
    WriteLines(folder / "data_00000002.csv", {"0;05.03.2024 1x:00;0;1;1;1;1;0;0;", "1;x;", "2;x;"});
    // Read in name order, shown newest name first.
    const std::vector<DataFileNode> nodes = ListDataFiles(folder);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].fileName, good.filename().string());
    EXPECT_EQ(nodes[0].error, "");
    EXPECT_EQ(nodes[0].dataFrom, start);
    EXPECT_EQ(nodes[1].fileName, "data_00000002.csv");
    EXPECT_NE(nodes[1].error.find("'1x'"), std::string::npos) << nodes[1].error;
    EXPECT_EQ(nodes[2].fileName, "data_00000001.csv");
    EXPECT_EQ(nodes[2].error, "Cannot find separator");
    EXPECT_EQ(nodes[2].serial, "00000001");
    EXPECT_EQ(nodes[2].count, 0);
    EXPECT_GT(nodes[2].created, 0);

    // A copy that cannot be written fails its file only.
    WriteDataFile(folder, 3, "dd.mm.yyyy hh:nn", ".", QuarterHourRecords(start, 5));
    // WriteDataFile names the file by serial and today's date; a directory at its conv_ path makes
    // that one copy fail.
    const std::string blocked = "data_3_" + FormatDateTime("yyyy_mm_dd", Now()) + "_0.csv";
    ASSERT_TRUE(fs::exists(folder / blocked));
    fs::create_directories(folder / ("conv_" + blocked));

    DataStore store;
    store.SetDateTimeFormat("dd.mm.yyyy hh:nn:ss");
    const ConvertOutcome outcome = ConvertDataFiles(folder, store);
    // Failures come in list order, newest name first: the blocked copy, then the two unreadable
    // files with the same messages the listing gave.
    ASSERT_EQ(outcome.failed.size(), 3u);
    EXPECT_EQ(outcome.failed[0].fileName, blocked);
    EXPECT_NE(outcome.failed[0].message.find("conv_" + blocked), std::string::npos)
        << outcome.failed[0].message;
    EXPECT_EQ(outcome.failed[1].fileName, "data_00000002.csv");
    EXPECT_EQ(outcome.failed[1].message, nodes[1].error);
    EXPECT_EQ(outcome.failed[2].fileName, "data_00000001.csv");
    EXPECT_EQ(outcome.failed[2].message, "Cannot find separator");
    EXPECT_EQ(outcome.written,
              std::vector<fs::path>{folder / ("conv_" + good.filename().string())});
    EXPECT_FALSE(fs::exists(folder / "conv_data_00000001.csv"));
}

TEST_F(DataFileListTest, DataFolderMustExist) {
    // A relative name is joined to the base and an absolute one ignores it; a missing folder
    // throws with the joined path quoted.
    EXPECT_EQ(ResolveDataFolder("data", home.path()), fs::weakly_canonical(folder));
    EXPECT_EQ(ResolveDataFolder(folder.string(), "/nowhere"), fs::weakly_canonical(folder));
    try {
        ResolveDataFolder("missing", home.path());
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Data folder \"" + (home.path() / "missing").string() + "\" does not exist");
    }
}

}  // namespace
}  // namespace vizmo
