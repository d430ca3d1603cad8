/*
 * Runs the stats and calibrate commands in process on data files that a data store writes. It
 * checks each export byte for byte and checks where the export goes: a named file, standard output
 * for a dash, a pipe, the log folder, or beside the data file. It also checks the messages and
 * exit codes for bad input. Each run gets a fresh command registry with the analysis commands
 * added, and a configuration file and program folder inside the test's temporary folder. Every
 * measurement falls on 2024-03-05 under serial 12345678, so the expected rows and export names are
 * fixed.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/DatePattern.h"
#include "cli/AnalysisCommands.h"
#include "cli/Commands.h"
#include "store/DataStore.h"
#include "testsupport/TempFolder.h"
#ifndef _WIN32
#include "testsupport/FifoReader.h"
#endif

namespace fs = std::filesystem;

namespace vizmo::cli {
namespace {

using vizmo::testing::ReadFile;
using vizmo::testing::TempFolder;
using vizmo::testing::WriteFile;

// The exit code of one run and everything it wrote to standard output and to the error stream.
struct Result {
    int code;
    std::string out;
    std::string err;
};

// One measurement's time on the test day, its first temperature and its count; DataFile derives
// the other columns from these three.
struct Reading {
    int hour, minute;
    double t1;
    std::int32_t hum;
};

class AnalysisCommandsTest : public ::testing::Test {
  protected:
    // The commands' own options follow "--", which hands them to the command
    // rather than to the program's option parser; `settings` go before it.
    Result RunCli(std::vector<std::string> args, const std::vector<std::string>& settings = {}) {
        // Puts "--" right after the command word, so args must start with the command: {"stats",
        // f, "--slices", "24"} with settings {"--float-separator", ","} runs as --float-separator
        // , stats -- f --slices 24.
        args.insert(args.begin() + 1, "--");
        // Settings go in front of the command word, where the program's own option parser reads
        // them before "--" hands the rest over.
        args.insert(args.begin(), settings.begin(), settings.end());
        // No program file is given. The configuration is vizmo.ini in the test folder, which only
        // ExportsGoToTheLogFolderWhenOneIsSet writes.
        RunEnvironment environment{"", [this] { return folder_ / "vizmo.ini"; },
                                   [this] {
                                       // The program folder is "program" inside the test folder,
                                       // where the soil tests write their calib.txt, and today is
                                       // fixed at 2024-03-15.
                                       return ConfigurationEnvironment{
                                           folder_ / "program", '.',
                                           [] { return EncodeDate(2024, 3, 15); }};
                                   }};
        // A fresh registry for every run, with the analysis commands added to the default ones.
        CommandRegistry commands = DefaultCommands();
        AddAnalysisCommands(commands);
        std::ostringstream out, err;
        const int code = cli::Run(args, out, err, environment, commands);
        return {code, out.str(), err.str()};
    }

    // A data file as a download writes it, into the test folder.
    std::string DataFile(const std::vector<Reading>& readings, std::int32_t mvs = 0) {
        // The save folder is the test folder, so the data file and any export placed beside it
        // land there; serial 12345678 is the one the expected export names carry.
        DataStore store;
        store.SetSaveFolder(folder_.path().string());
        store.SetSerial(12345678);
        for (const Reading& r : readings) {
            Measurement m;
            m.year = 2024;
            m.month = 3;
            m.day = 5;
            m.hh = static_cast<std::uint8_t>(r.hour);
            m.mm = static_cast<std::uint8_t>(r.minute);
            m.t1 = r.t1;
            // t2 is one more than t1 (20 gives 21, 22.5 gives 23.5), and t3 is -100 in every row;
            // the exports show both columns.
            m.t2 = r.t1 + 1;
            m.t3 = -100;
            m.hum = r.hum;
            // The same mvs for every measurement of the file; BadInputsSayWhatIsWrong changes it
            // to make files of other device kinds.
            m.mvs = mvs;
            store.AddMeasurement(m);
        }
        // The path of the data file the store saved, handed to the commands as their file
        // argument.
        return store.SaveDataFile().dataFile;
    }

    // Temporary folder of one test; it holds vizmo.ini, the program folder, the data files and
    // every export.
    TempFolder folder_;
};

TEST_F(AnalysisCommandsTest, StatsAndCalibrateWriteTheExportsOfADownloadedFile) {
    // At 24 slices a day each slice is an hour. 10:05 and 10:35 share the 10:00 slice and 11:10 is
    // alone in its own, so three records give two slices.
    const std::string data =
        DataFile({{10, 5, 20, 1000}, {10, 35, 22.5, 1100}, {11, 10, 30, 2000}});

    Result r = RunCli({"stats", data, "--slices", "24", "--out", (folder_ / "avg.csv").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("3 records, 2 slices"), std::string::npos) << r.out;
    // Slice 0: t1 (20+22.5)/2 = 21.25, t2 (21+23.5)/2 = 22.25 and count (1000+1100)/2 = 1050,
    // stamped 10:30, the middle of its hour. Slice 1 is the single 11:10 record stamped 11:30. The
    // values appear twice in each row, and lines end in CR LF.
    EXPECT_EQ(ReadFile(folder_ / "avg.csv"),
              "0;2024.03.05 10:30;21.25;22.25;-100;1050;21.25;22.25;-100;1050;0\r\n"
              "1;2024.03.05 11:30;30;31;-100;2000;30;31;-100;2000;0\r\n");

    // The "," separator goes before the command and turns every fractional number of the export
    // into a comma form (22,5 and 15,0). "sand" matches the soil the report names 'Sand'.
    r = RunCli(
        {"calibrate", data, "--soil", "sand", "--dry=50", "--out", (folder_ / "vol.csv").string()},
        {"--float-separator", ","});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Soil 'Sand', dry count 50, zero crossing at 691.03"), std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(folder_ / "vol.csv"),
              "0;2024.03.05 10:05;20;21;-100;1000;15,0;0\r\n"
              "1;2024.03.05 10:35;22,5;23,5;-100;1100;16,6;0\r\n"
              "2;2024.03.05 11:10;30;31;-100;2000;30,3;0\r\n");

    // Without --dry the file's smallest count is the dry count; without --out
    // the export goes beside the data file under the file mask.
    r = RunCli({"calibrate", data, "--soil", "9"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Without --dry the dry count is 1000, the smallest of the three counts, so the 1000 row gives
    // -0.2 here where a dry count of 50 gave 15.0.
    EXPECT_NE(r.out.find("dry count 1000"), std::string::npos) << r.out;
    // The export name carries the day from the real clock (Now), not the configuration's fixed
    // 2024-03-15, in yyyy_mm_dd form.
    const std::string day = FormatDateTime("yyyy_mm_dd", Now());
    // Kind, serial, day and "_0", beside the data file in the test folder.
    const fs::path named = folder_ / ("calib_12345678_" + day + "_0.csv");
    EXPECT_EQ(ReadFile(named),
              "0;2024.03.05 10:05;20;21;-100;1000;-0.2;0\r\n"
              "1;2024.03.05 10:35;22.5;23.5;-100;1100;1.4;0\r\n"
              "2;2024.03.05 11:10;30;31;-100;2000;15.0;0\r\n");
    // Stats without --out names its export the same way, with "avg" as its kind.
    r = RunCli({"stats", data, "--slices", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(folder_ / ("avg_12345678_" + day + "_0.csv")));
}

// "--out -" is standard output: the export alone, with the report on the
// error stream, and no file of that name.
TEST_F(AnalysisCommandsTest, ExportsGoToStandardOutputForADash) {
    // Both records fall in the same hour: one slice at 24 a day, and two calibration rows.
    const std::string data = DataFile({{10, 5, 20, 1000}, {10, 35, 22.5, 1100}});
    struct Case {
        std::vector<std::string> args;
        const char* lines;
        const char* report;
    };
    const Case cases[] = {
        {{"stats", data, "--slices", "24", "--out", "-"},
         "0;2024.03.05 10:30;21.25;22.25;-100;1050;21.25;22.25;-100;1050;0\r\n",
         "2 records, 1 slices of 24 a day written to standard output"},
        {{"calibrate", data, "--soil", "sand", "--dry=50", "--out=-"},
         "0;2024.03.05 10:05;20;21;-100;1000;15.0;0\r\n"
         "1;2024.03.05 10:35;22.5;23.5;-100;1100;16.6;0\r\n",
         "2 rows written to standard output"},
    };
    // For "-", standard output holds only the export lines, so the expected text must match it
    // whole; the count report moves to the error stream.
    for (const Case& c : cases) {
        const Result r = RunCli(c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.lines);
        EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
        // No file named "-" may appear, neither in the test folder nor in the working directory,
        // where a relative "-" would be created.
        EXPECT_FALSE(fs::exists(folder_ / "-"));
        EXPECT_FALSE(fs::exists("-"));
    }
}

#ifndef _WIN32
// An export into a pipe (or /dev/null) goes into it; the pipe stays a pipe.
TEST_F(AnalysisCommandsTest, AnExportIntoAPipeLeavesThePipe) {
    const std::string data = DataFile({{10, 5, 20, 1000}, {10, 35, 22.5, 1100}});
    struct Case {
        std::vector<std::string> args;
        const char* lines;
    };
    const fs::path fifo = folder_ / "pipe";
    const Case cases[] = {
        {{"stats", data, "--slices", "24", "--out", fifo.string()},
         "0;2024.03.05 10:30;21.25;22.25;-100;1050;21.25;22.25;-100;1050;0\r\n"},
        {{"calibrate", data, "--soil", "sand", "--dry=50", "--out", fifo.string()},
         "0;2024.03.05 10:05;20;21;-100;1000;15.0;0\r\n"
         "1;2024.03.05 10:35;22.5;23.5;-100;1100;16.6;0\r\n"},
    };
    for (const Case& c : cases) {
        // The reader is on the pipe before the run starts, so the command's write has someone to
        // take it.
        vizmo::testing::FifoReader reader(fifo);
        const Result r = RunCli(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(reader.Received(), c.lines) << c.args.front();
        // symlink_status looks at the path itself, so a pipe replaced by a regular file or a link
        // fails here.
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo))) << c.args.front();
        // Removed so that the next case's reader starts on a fresh path.
        fs::remove(fifo);
    }
}
#endif

// The exports are no data files: with a log folder set they go there, as
// every file of the data store that is not a data file does.
TEST_F(AnalysisCommandsTest, ExportsGoToTheLogFolderWhenOneIsSet) {
    const std::string data = DataFile({{10, 5, 20, 1000}, {10, 35, 22.5, 1100}});
    const fs::path logs = folder_ / "logs";
    fs::create_directories(logs);
    // Only the log folder is set; with it the exports leave the data file's folder for the log
    // folder.
    WriteFile(folder_ / "vizmo.ini", "[OPTIONS]\r\nLOGFOLDER=" + logs.string() + "\r\n");
    const std::string day = FormatDateTime("yyyy_mm_dd", Now());
    struct Case {
        std::vector<std::string> args;
        const char* type;
    };
    for (const Case& c : {Case{{"stats", data, "--slices", "24"}, "avg"},
                          Case{{"calibrate", data, "--soil", "Sand"}, "calib"}}) {
        const Result r = RunCli(c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string name = std::string(c.type) + "_12345678_" + day + "_0.csv";
        EXPECT_TRUE(fs::exists(logs / name)) << r.out;
        // The report names the export's full path in the log folder.
        EXPECT_NE(r.out.find((logs / name).string()), std::string::npos) << r.out;
        // Nothing of that name is left beside the data file.
        EXPECT_FALSE(fs::exists(folder_ / name));
    }
}

TEST_F(AnalysisCommandsTest, ASoilThatCannotBeShiftedLeavesVolPlusEmpty) {
    WriteFile(folder_ / "program" / "calib.txt", "header\r\n5;Flat;1e-8;0;1;1;1;1;1;0\r\n");
    const std::string data = DataFile({{10, 5, 20, 1000}, {10, 35, 22, 1100}});
    const Result r =
        RunCli({"calibrate", data, "--soil", "Flat", "--out", (folder_ / "vol.csv").string()});
    // The run still succeeds: the warning goes to the error stream and the export is written, with
    // -2.0 for both counts.
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("cannot be shifted"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(folder_ / "vol.csv"),
              "0;2024.03.05 10:05;20;21;-100;1000;-2.0;0\r\n"
              "1;2024.03.05 10:35;22;23;-100;1100;-2.0;0\r\n");
}

TEST_F(AnalysisCommandsTest, BadInputsSayWhatIsWrong) {
    const std::string data = DataFile({{10, 5, 20, 1000}, {10, 35, 22, 1100}});
    // mvs 204 gives a file that calibrate refuses to calibrate.
    const std::string thermometer = DataFile({{10, 5, 20, 0}, {10, 35, 22, 0}}, 204);
    // mvs 456 names kind 0 (unknown), 208 kind 8 (none the program knows).
    const std::string unknownKind = DataFile({{10, 5, 20, 0}, {10, 35, 22, 0}}, 456);
    const std::string futureKind = DataFile({{10, 5, 20, 0}, {10, 35, 22, 0}}, 208);
    const std::string missing = (folder_ / "data_none.csv").string();
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    // Usage errors exit with 2: a missing, zero, non-numeric or absent value, the other command's
    // option, no file or two files, an unknown soil, or a fractional --dry. A missing file, or a
    // device the commands cannot handle, exits with 1.
    const Case cases[] = {
        {{"stats", data}, 2, "--slices"},
        {{"stats", data, "--slices", "0"}, 2, "--slices needs a whole number from 1"},
        {{"stats", data, "--slices", "x"}, 2, "not 'x'"},
        {{"stats", data, "--slices"}, 2, "needs a value"},
        {{"stats", data, "--soil", "Sand"}, 2, "has no option '--soil'"},
        {{"stats", "--slices", "24"}, 2, "needs a data file"},
        {{"stats", data, data, "--slices", "24"}, 2, "takes one file"},
        {{"stats", missing, "--slices", "24"}, 1, "no data file"},
        {{"stats", unknownKind, "--slices", "24"}, 1, "TfLog.calc_med: Unknown device"},
        {{"stats", futureKind, "--slices", "24"}, 1, "fLog.calc_med unknown device type"},
        {{"calibrate", data}, 2, "--soil"},
        {{"calibrate", data, "--soil", "Peat"}, 2, "unknown soil 'Peat'; the soils are 'Default'"},
        {{"calibrate", data, "--soil", "Sand", "--dry", "12.5"}, 2, "--dry needs a whole number"},
        {{"calibrate", thermometer, "--soil", "Sand"}, 1, "This device cannot be calibrated"},
        {{"calibrate", missing, "--soil", "Sand"}, 1, "no data file"},
    };
    for (const Case& c : cases) {
        const Result r = RunCli(c.args);
        EXPECT_EQ(r.code, c.code) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }

    // A file that holds a text line and no measurements fails with 1, not as a usage error.
    WriteFile(folder_ / "data_empty.csv", "File is empty\r\n");
    Result r = RunCli({"stats", (folder_ / "data_empty.csv").string(), "--slices", "24"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("holds no measurements"), std::string::npos) << r.err;

    WriteFile(folder_ / "program" / "calib.txt",
              "header\r\n1;Good;1;1;1;1;1;1;1;0\r\nx;Bad;1;1;1;1;1;1;1;0\r\n");
    r = RunCli({"calibrate", data, "--soil", "Good"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("line 3: 'x' is not a valid integer"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vizmo::cli
