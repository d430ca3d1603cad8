/*
 * Runs the viewer commands "files" and "convert" in process on data files written through
 * DataStore into a temporary folder. The tests check the listing's columns and order, the format
 * of the converted copies, and the exit codes and messages for wrong use and unreadable files. The
 * fixture saves the global format settings when it is constructed and restores them in its
 * destructor, so a format configured by one test does not carry over. Each run builds the default
 * command registry plus the viewer commands, and reads its configuration from vizmo.ini in the
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/FormatSettings.h"
#include "base/Strings.h"
#include "cli/Commands.h"
#include "cli/ViewerCommands.h"
#include "store/DataStore.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;

namespace vizmo::cli {
namespace {

using vizmo::testing::TempFolder;
using vizmo::testing::WriteFile;

struct Result {
    int code;
    std::string out;
    std::string err;
};

class ViewerCommandsTest : public ::testing::Test {
  protected:
    ~ViewerCommandsTest() override { SetFormatSettings(saved_); }

    Result RunCli(const std::vector<std::string>& args) {
        // The configuration environment gives the program folder, '.' and a fixed date of 15 March
        // 2024.
        RunEnvironment environment{"", [this] { return folder_ / "vizmo.ini"; },
                                   [this] {
                                       return ConfigurationEnvironment{
                                           folder_ / "program", '.',
                                           [] { return EncodeDate(2024, 3, 15); }};
                                   }};
        CommandRegistry commands = DefaultCommands();
        // The viewer commands are added to a fresh registry on each run.
        AddViewerCommands(commands);
        std::ostringstream out, err;
        const int code = cli::Run(args, out, err, environment, commands);
        return {code, out.str(), err.str()};
    }

    // A data file as a download writes it: `count` quarter-hour records.
    fs::path DataFile(std::int32_t serial, std::int32_t mvs, int count) {
        // Saves under data_ with the given serial, so the file name carries the serial.
        DataStore store;
        store.SetSaveFolder(data_.string());
        store.SetSerial(serial);
        const DateTime start = EncodeDateTime(2024, 3, 5, 14, 0, 0);
        for (int i = 0; i < count; ++i) {
            Measurement m;
            // Record i is i quarter hours after 5 March 2024 14:00. With 200 records the last, i =
            // 199, falls 49 h 45 min later, on 7 March at 15:45.
            const DateTimeParts p = DecodeDateTime(start + i * EncodeTime(0, 15, 0));
            m.year = static_cast<std::uint16_t>(p.year);
            m.month = static_cast<std::uint8_t>(p.month);
            m.day = static_cast<std::uint8_t>(p.day);
            m.hh = static_cast<std::uint8_t>(p.hour);
            m.mm = static_cast<std::uint8_t>(p.minute);
            // t1 rises by 1/16 per record, so record 1 holds 20.0625, as the convert test expects.
            m.t1 = 20 + i / 16.0;
            m.t2 = -100;
            m.t3 = -100;
            // hum is 1000 + i, so record 1 holds 1001.
            m.hum = 1000 + i;
            m.mvs = mvs;
            store.AddMeasurement(m);
        }
        return store.SaveDataFile().dataFile;
    }

    // Taken at construction, before any test changes the settings.
    FormatSettings saved_ = CurrentFormatSettings();
    TempFolder folder_;
    // Declared after folder_, so it is initialised from the temporary folder.
    fs::path data_ = folder_ / "data";
};

TEST_F(ViewerCommandsTest, FilesListsTheSummaries) {
    fs::create_directories(data_);
    const fs::path soil = DataFile(12345678, 0, 200);
    DataFile(87654321, 204, 3);

    const Result r = RunCli({"files", data_.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string heading, header, first, second, total;
    std::getline(lines, heading);
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    std::getline(lines, total);
    // The first line names the listed folder.
    EXPECT_NE(heading.find(data_.filename().string()), std::string::npos) << r.out;
    EXPECT_TRUE(header.starts_with("serial    count  filename")) << r.out;
    EXPECT_TRUE(header.ends_with("dataFrom    dataInto    created           devId")) << r.out;
    // Newest name first: the second file written has identifier 0 too, but
    // the larger serial.
    EXPECT_TRUE(first.starts_with("87654321      3  data_87654321_")) << r.out;
    // The created column is the file's creation time, which the test cannot know. It is taken from
    // the row itself: the 16 characters before the closing "  Ther".
    EXPECT_TRUE(first.ends_with("05.03.2024  05.03.2024  " + first.substr(first.size() - 22, 16) +
                                "  Ther"))
        << r.out;
    EXPECT_TRUE(second.starts_with("12345678    200  " + soil.filename().string())) << r.out;
    // 200 quarter-hour records run from 5 to 7 March.
    EXPECT_NE(second.find("05.03.2024  07.03.2024"), std::string::npos) << r.out;
    EXPECT_TRUE(second.ends_with("Viz3")) << r.out;
    EXPECT_EQ(total, "2 files");
}

TEST_F(ViewerCommandsTest, ConvertRewritesInTheConfiguredFormat) {
    fs::create_directories(data_);
    const fs::path file = DataFile(12345678, 0, 200);
    // Day-first date-times and a comma as the decimal separator.
    WriteFile(folder_ / "vizmo.ini",
              "[OPTIONS]\r\nDATETIMEFORMAT=dd.mm.yyyy hh:nn:ss\r\nFLOATSEPARATOR=,\r\n");

    const Result r = RunCli({"convert", data_.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    // The copy sits beside its source, with a conv_ prefix.
    const fs::path copy = data_ / ("conv_" + file.filename().string());
    EXPECT_NE(r.out.find(copy.filename().string()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 copy written"), std::string::npos) << r.out;
    const std::vector<std::string> lines = LoadTextLines(copy);
    ASSERT_EQ(lines.size(), 200u);
    // Record 1 is at 14:15, and t1 is written with a comma.
    EXPECT_EQ(lines[1], "1;05.03.2024 14:15:00;0;20,0625;-100;-100;1001;0;0;");
    // The copies are read back as data files of the list no more.
    EXPECT_EQ(RunCli({"files", data_.string()}).out.find("conv_"), std::string::npos);
}

TEST_F(ViewerCommandsTest, WrongUseAndUnreadableFoldersFail) {
    fs::create_directories(data_);
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    const std::string missing = (folder_ / "missing").string();
    const std::string noFolder = "Data folder \"" + missing + "\" does not exist";
    // Wrong usage exits with 2, and a missing folder exits with 1.
    const Case cases[] = {
        {{"files"}, 2, "'files' needs a folder"},
        {{"convert", "a", "b"}, 2, "'convert' takes one folder, not also 'b'"},
        {{"files", missing}, 1, noFolder.c_str()},
        {{"convert", missing}, 1, noFolder.c_str()},
    };
    for (const Case& c : cases) {
        const Result r = RunCli(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.front();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// A file that cannot be read has its own row in the list, and the batch
// converts the others before it names the ones it could not.
TEST_F(ViewerCommandsTest, AnUnreadableFileIsReportedAndTheOthersGoOn) {
    fs::create_directories(data_);
    const fs::path good = DataFile(12345678, 0, 200);
    // A hand-written file named like a data file, with a malformed second line.
    WriteFile(data_ / "data_11111111.csv", "0;2024-03-05 14:00;0;1;1;1;1;0;0;\r\n1;x;\r\n");

    Result r = RunCli({"files", data_.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    // Heading, column header, two rows and the total.
    ASSERT_EQ(rows.size(), 5u) << r.out;
    EXPECT_TRUE(rows[2].starts_with("12345678    200  " + good.filename().string())) << r.out;
    // The name column is as wide as the good file's name. "data_11111111.csv" has 17 characters,
    // so pad fills the rest.
    const std::string pad(good.filename().string().size() - 17, ' ');
    EXPECT_EQ(rows[3], "11111111         data_11111111.csv" + pad +
                           "  cannot be read: Cannot find separator")
        << r.out;
    EXPECT_EQ(rows[4], "2 files, 1 of them unreadable");

    r = RunCli({"convert", data_.string()});
    // The exit code is 1 even though the good file was converted.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("  conv_" + good.filename().string() + "\n1 copy written\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err,
              "vizmo-cli: data_11111111.csv: Cannot find separator\n"
              "vizmo-cli: 1 file not converted\n");
    EXPECT_TRUE(fs::exists(data_ / ("conv_" + good.filename().string())));
}

}  // namespace
}  // namespace vizmo::cli
