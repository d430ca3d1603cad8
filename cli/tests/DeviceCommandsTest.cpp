// "info" and "download" end to end: in process against the built-in
// simulator, over a pseudo-terminal through the serial transport, and as the
// real program for what only a process of its own shows (the fallback to the
// simulator, stop signals).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Configuration.h"
#include "app/WorkerSetup.h"
#include "base/DatePattern.h"
#include "base/NumberParse.h"
#include "base/Strings.h"
#include "cli/Commands.h"
#include "cli/DeviceSession.h"
#include "cli/tests/CliTestSupport.h"
#include "protocol/MeasuringMode.h"
#include "sim/Bus.h"
#include "sim/MemoryTruth.h"
#include "sim/PtyFace.h"
#include "sim/Scenario.h"
#include "store/DataStore.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WindowFormatSettings.h"

// The process environment, which Program appends after its own entries for the child.
extern char** environ;

namespace vizmo::cli {
namespace {

using namespace std::chrono_literals;
using test_support::Has;
using test_support::Result;

namespace fs = std::filesystem;
using vizmo::testing::ReadFile;
using vizmo::testing::TempFolder;
using vizmo::testing::WriteFile;

// The text after "<label>: " on its line; empty when there is no such line.
std::string Field(const std::string& output, const std::string& label) {
    // A label counts only at the start of a line, and the first such line wins: "Data file:
    // /a/b.csv" gives "/a/b.csv".
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(label + ": ", 0) == 0) return line.substr(label.size() + 2);
    return {};
}

std::vector<std::string> FileLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(file));
    for (std::string line; std::getline(in, line);) {
        // Data files end lines in CR LF; getline keeps the CR, which is dropped here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Empty fields between two semicolons are kept, so indices stay column numbers: "a;;b" gives
    // "a", "" and "b".
    for (std::size_t semicolon; (semicolon = line.find(';', start)) != std::string::npos;
         start = semicolon + 1)
        fields.push_back(line.substr(start, semicolon - start));
    // The text after the last semicolon, or the whole line when it has none.
    fields.push_back(line.substr(start));
    return fields;
}

// Runs the commands in process with the configuration and the program folder
// in a test folder; the worker's own files go to a VIZMO_HOME of the process.
class DeviceCommandsTest : public test_support::DeviceCliFixture {
  protected:
    void WithLogger(const std::function<void(sim::Logger&)>& fn) {
        // The adapter at index 0 must exist and hold a logger; the assertion on WithAdapter's
        // result catches an absent adapter.
        ASSERT_TRUE(sim::TheBus().WithAdapter(0, [&](sim::Adapter& a) {
            ASSERT_NE(a.GetLogger(), nullptr);
            fn(*a.GetLogger());
        }));
    }
};

TEST_F(DeviceCommandsTest, InfoShowsWhatTheSessionLearntAndChangesNothing) {
    // Settings that would change the logger in a download session.
    WriteFile(folder_ / "vizmo.ini",
              "[OPTIONS]\r\nCHANGEMODE=1\r\nMODE=3\r\nLedDiodeOff=1\r\nSetTimeSetup=1\r\n"
              "CreateBookMark=1\r\n");
    struct Case {
        std::vector<std::string> args;
        const char* scenario;
        std::vector<std::string> shown;
    };
    // --sim with no scenario stands before "info" and gets soil4, the label of the first case; the
    // second case names its scenario after the command word.
    for (const Case& c : {Case{{"--sim", "info"},
                               "soil4",
                               {"00-000012345678*73", "94123456", "fourth-generation soil logger",
                                "Basic", "LED          on"}},
                          Case{{"info", "--sim", "temp-only"},
                               "temp-only",
                               {"95000123", "thermometer-only logger", "LED          none"}}}) {
        SCOPED_TRACE(c.scenario);
        const Result r = RunCli(c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        for (const std::string& part : c.shown) EXPECT_TRUE(Has(r.out, part)) << r.out;
        bool changed = false;
        WithLogger([&](sim::Logger& l) {
            for (const std::string& h : l.Heard())
                changed |= h.rfind("C=", 0) == 0 || h.rfind("M=", 0) == 0 ||
                           h.rfind("L=", 0) == 0 || h.rfind("B=", 0) == 0;
        });
        EXPECT_FALSE(changed) << "info sent a command that changes the logger";
    }
}

TEST_F(DeviceCommandsTest, InfoTellsTheClockDifference) {
    // The scenario file sets the offset before the session reads the clock.
    WriteFile(folder_ / "late.txt", "scenario=soil4\nclock-offset-s=-100\n");
    // A scenario file path works as the --sim value just as a scenario name does.
    const Result r = RunCli({"info", "--sim", (folder_ / "late.txt").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    // The logger's clock reads whole seconds: 100 s, give or take one.
    EXPECT_TRUE(Has(r.out, "s behind the computer's UTC clock")) << r.out;
    const std::size_t at = r.out.find(" s behind");
    ASSERT_NE(at, std::string::npos);
    // The number is the word before " s behind": from just after the preceding space up to `at`,
    // so "... 100 s behind" gives 100.
    const std::size_t from = r.out.rfind(' ', at - 1) + 1;
    const int seconds = std::stoi(r.out.substr(from, at - from));
    EXPECT_NEAR(seconds, 100, 1) << r.out;
}

// Every measurement of the simulated memory is in the data file, in memory
// order, with its date, values and flags.
void ExpectMemoryInFile(const fs::path& file, const sim::MemoryScenario& memory,
                        sim::LoggerModel kind) {
    // The -200 markers for missing values must match what the download writes when no markers are
    // configured.
    sim::ExpectedReadOptions options;
    options.kind = kind;
    options.tmpNan = -200;
    options.humNan = -200;
    // Records from address 0, as a download with no read-from option reads them.
    const std::vector<sim::ExpectedRecord> expected = sim::ExpectedRecords(memory, 0, options);
    const std::vector<std::string> lines = FileLines(file);
    ASSERT_EQ(lines.size(), expected.size()) << file;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + lines[i]);
        const sim::ExpectedRecord& e = expected[i];
        // Column 1 is the date and time, columns 3 to 5 the three temperatures, 6 the count, 7 mvs
        // and 8 the flag; column 2 is not compared.
        const std::vector<std::string> f = Split(lines[i]);
        ASSERT_GE(f.size(), 9u);
        EXPECT_EQ(f[1], FormatDateTime("yyyy.mm.dd hh:nn", e.dateTime));
        // Temperatures are compared as numbers read with a '.' separator, not as text.
        EXPECT_DOUBLE_EQ(StrToFloat(f[3], '.'), e.t1);
        EXPECT_DOUBLE_EQ(StrToFloat(f[4], '.'), e.t2);
        EXPECT_DOUBLE_EQ(StrToFloat(f[5], '.'), e.t3);
        EXPECT_EQ(f[6], std::to_string(e.hum));
        EXPECT_EQ(f[7], std::to_string(e.mvs));
        EXPECT_EQ(f[8], std::to_string(e.erFlag));
        // Stops at the first failing line, so one shifted line does not flood the log with
        // failures.
        if (::testing::Test::HasFailure()) return;
    }
}

TEST_F(DeviceCommandsTest, DownloadWritesTheSimulatedMemoryIntoTheSaveFolder) {
    // A relative save folder whose name holds a space.
    WriteFile(folder_ / "vizmo.ini", "[OPTIONS]\r\nSAVEFOLDER=field data\r\n");
    const Result r = RunCli({"download", "--sim", "soil4"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // A relative save folder is taken inside the program folder.
    const fs::path folder = folder_ / "program" / "field data";
    EXPECT_EQ(Field(r.out, "Data folder"), folder.string());
    const fs::path file = Field(r.out, "Data file");
    ASSERT_TRUE(fs::exists(file)) << r.out;
    EXPECT_EQ(file.parent_path(), folder);

    sim::MemoryScenario memory;
    WithLogger([&](sim::Logger& l) { memory = l.MemorySetup(); });
    // Address 0 with default options: the whole memory, whose record count must be the one the
    // result reports.
    const auto expected = sim::ExpectedRecords(memory, 0, {});
    EXPECT_EQ(Field(r.out, "Records"), std::to_string(expected.size()));
    ExpectMemoryInFile(file, memory, sim::LoggerModel::Soil4);
    // The log's last progress line tells the count the result tells.
    const std::size_t last = r.err.rfind("Progress: ");
    ASSERT_NE(last, std::string::npos) << r.err;
    // The last progress line, up to its newline.
    const std::string line = r.err.substr(last, r.err.find('\n', last) - last);
    EXPECT_NE(line.find(" " + std::to_string(expected.size()) + " records"), std::string::npos)
        << line;
}

TEST_F(DeviceCommandsTest, AReadFromADateSaysWhenItReadsTheWholeMemory) {
    const struct {
        const char* date;
        bool found;
    } cases[] = {{"2024-03-05", true}, {"2024-03-20", true}, {"2099-01-01", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        const Result r = RunCli({"download", "--sim", "soil4", "--from-date", c.date});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        sim::MemoryScenario memory;
        WithLogger([&](sim::Logger& l) { memory = l.MemorySetup(); });
        int y = 0, m = 0, d = 0;
        ASSERT_EQ(std::sscanf(c.date, "%d-%d-%d", &y, &m, &d), 3);
        const DateTime day = EncodeDate(y, m, d);
        // A found date starts the expected records at that day's address; a missing one starts
        // them at 0.
        const uint32_t from = c.found ? sim::ReadFromDayAddress(memory, day) : 0;
        EXPECT_EQ(Field(r.out, "Records"),
                  std::to_string(sim::ExpectedRecords(memory, from, {}).size()));
        EXPECT_EQ(Has(r.err, "was not found: reading the whole memory"), !c.found) << r.err;
    }
}

TEST_F(DeviceCommandsTest, TheDataFolderComesFromOutBeforeOrAfterTheCommand) {
    // The configured save folder applies only in the first case; either --out replaces it.
    WriteFile(folder_ / "vizmo.ini", "[OPTIONS]\r\nSAVEFOLDER=configured\r\n");
    const fs::path global = folder_ / "global";
    const fs::path own = folder_ / "own";
    struct Case {
        std::vector<std::string> args;
        fs::path folder;
    };
    for (const Case& c :
         {Case{{"--sim", "download"}, folder_ / "program" / "configured"},
          Case{{"--out", global.string(), "--sim", "download"}, global},
          Case{{"--sim", "download", "--out", own.string()}, own},
          // The command's own wins.
          Case{{"--out", global.string(), "--sim", "download", "--out", own.string()}, own}}) {
        SCOPED_TRACE(c.folder.string());
        const Result r = RunCli(c.args);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(Field(r.out, "Data folder"), c.folder.string());
        const fs::path file = Field(r.out, "Data file");
        EXPECT_EQ(file.parent_path(), c.folder);
        EXPECT_TRUE(fs::exists(file)) << r.out;
        std::error_code ec;
        // Each case's file is removed, ignoring errors, before the next case runs.
        fs::remove(file, ec);
    }
}

TEST_F(DeviceCommandsTest, TheAnalysisCommandsReadADownloadedFile) {
    const Result download = RunCli({"download", "--sim", "soil4"});
    ASSERT_EQ(download.code, 0) << download.out << download.err;
    const fs::path file = Field(download.out, "Data file");
    const std::string records = Field(download.out, "Records");
    const fs::path folder = file.parent_path();

    // The listing shows the logger's serial and the record count, with three spaces between them.
    const Result files = RunCli({"files", folder.string()});
    ASSERT_EQ(files.code, 0) << files.err;
    EXPECT_TRUE(Has(files.out, "94123456   " + records)) << files.out;

    // Converting to the pattern the file was written in must give it back
    // byte for byte: reading and writing lose nothing.
    const Result convert = RunCli({"convert", folder.string()});
    ASSERT_EQ(convert.code, 0) << convert.err;
    EXPECT_EQ(ReadFile(folder / ("conv_" + file.filename().string())), ReadFile(file));

    const fs::path calibrated = folder_ / "calibrated.csv";
    const Result calibrate =
        RunCli({"calibrate", file.string(), "--soil", "Sand", "--out", calibrated.string()});
    ASSERT_EQ(calibrate.code, 0) << calibrate.err;
    const std::string calibratedText = ReadFile(calibrated);
    // One export line per downloaded record, each ending in a newline.
    EXPECT_EQ(std::count(calibratedText.begin(), calibratedText.end(), '\n'), std::stol(records));

    const fs::path averaged = folder_ / "averaged.csv";
    const Result stats =
        RunCli({"stats", file.string(), "--slices", "24", "--out", averaged.string()});
    ASSERT_EQ(stats.code, 0) << stats.err;
    EXPECT_TRUE(Has(stats.out, records + " records")) << stats.out;
    EXPECT_FALSE(ReadFile(averaged).empty());
}

TEST_F(DeviceCommandsTest, DownloadHandlesTheLoggersPutOnTheAdapterOneAfterAnother) {
    Result r;
    // The download runs on its own thread, so the test can put the second logger on the adapter
    // while the download waits for one.
    std::thread run([&] { r = RunCli({"download", "--sim", "--loggers", "2"}); });
    // Once the first logger's file is there, the second logger takes its place.
    const fs::path data = folder_ / "program" / "DATA";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool firstSaved = false;
    // Polls every 20 ms, for at most 20 s, for a data_*.csv file.
    while (!firstSaved && std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(data, ec))
            firstSaved |= entry.path().filename().string().starts_with("data_") &&
                          entry.path().extension() == ".csv";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sim::LoggerConfig next = sim::DefaultLoggerConfig(sim::LoggerModel::TempOnly);
    next.serial = "95999999";
    // The thermometer logger, with a new serial, is attached only once the first file is saved.
    if (firstSaved) sim::TheBus().AttachLogger(0, next);
    // Joined before any assertion: an ASSERT returns at once, and a thread destroyed while still
    // joinable ends the program.
    run.join();
    ASSERT_TRUE(firstSaved) << r.out << r.err;
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "Logger 94123456: QLT4")) << r.out;
    EXPECT_TRUE(Has(r.out, "Logger 95999999: QLTT, thermometer-only logger")) << r.out;
    std::vector<std::string> files;
    // 11 is the length of "Data file: "; each path runs to the end of its line, and ++at moves the
    // search past the label just found.
    for (std::size_t at = 0; (at = r.out.find("Data file: ", at)) != std::string::npos; ++at)
        files.push_back(r.out.substr(at + 11, r.out.find('\n', at) - at - 11));
    ASSERT_EQ(files.size(), 2u) << r.out;
    EXPECT_TRUE(Has(files[1], "95999999")) << files[1];
    EXPECT_FALSE(FileLines(files[1]).empty());
}

TEST_F(DeviceCommandsTest, AnAdapterUnpluggedDuringTheDownloadFails) {
    // 5 ms per answer and 4000 records keep the read going long enough to unplug the adapter part
    // way.
    WriteFile(folder_ / "slow.txt", "scenario=soil4\nlatency-ms=5\nmemory-records=4000\n");
    Result r;
    std::thread run([&] { r = RunCli({"download", "--sim", (folder_ / "slow.txt").string()}); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool reading = false;
    while (!reading && std::chrono::steady_clock::now() < deadline) {
        // Counts the "D" commands the logger has heard; ten of them show that the memory read is
        // well under way.
        sim::TheBus().WithAdapter(0, [&](sim::Adapter& a) {
            if (sim::Logger* l = a.GetLogger()) {
                int reads = 0;
                for (const std::string& h : l->Heard()) reads += h == "D";
                reading = reads >= 10;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Unplugs only once reading has started; otherwise the download is left to run to its end.
    if (reading) sim::TheBus().Unplug(0);
    run.join();
    ASSERT_TRUE(reading) << r.out << r.err;
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    // What was read is kept, and said to be short.
    const fs::path file = Field(r.out, "Data file");
    ASSERT_TRUE(fs::exists(file)) << r.out;
    EXPECT_FALSE(FileLines(file).empty());
    // The error says how far the memory was read.
    EXPECT_TRUE(Has(r.err, "is incomplete: the memory was read up to $")) << r.err;
}

#ifndef _WIN32
// The serial transport over the simulator's pseudo-terminal reads what the
// in-process driver reads.
TEST_F(DeviceCommandsTest, ThePseudoTerminalGivesTheSameDataFileAsTheInProcessSimulator) {
    // The scenario is loaded onto the bus directly, because the --port runs pass no --sim.
    ASSERT_EQ(sim::LoadScenario(sim::TheBus(), "soil4"), "");
    std::string viaPort;
    Result info, download;
    {
        // The pseudo-terminal lives only for this block, and both runs through it finish inside
        // it.
        sim::PtyFace face(sim::TheBus());
        info = RunCli({"--port", face.DevicePath(), "info"});
        download = RunCli({"--port", face.DevicePath(), "download"});
    }
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_TRUE(Has(info.out, "00-000012345678*73")) << info.out;
    EXPECT_TRUE(Has(info.out, "94123456")) << info.out;
    ASSERT_EQ(download.code, 0) << download.out << download.err;

    // The same scenario through the in-process driver; its data file must match the serial
    // transport's byte for byte.
    const Result inProcess = RunCli({"download", "--sim=soil4"});
    ASSERT_EQ(inProcess.code, 0) << inProcess.err;
    const fs::path serialFile = Field(download.out, "Data file");
    const fs::path simFile = Field(inProcess.out, "Data file");
    // Two runs must give two files, so the comparison is not of one file with itself.
    ASSERT_NE(serialFile, simFile);
    EXPECT_FALSE(FileLines(serialFile).empty());
    EXPECT_EQ(ReadFile(serialFile), ReadFile(simFile));
    EXPECT_EQ(Field(download.out, "Records"), Field(inProcess.out, "Records"));
}
#endif

TEST_F(DeviceCommandsTest, FailuresExitWithTheirCodesAndSayWhy) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::vector<std::string> said;
    };
    // A port or adapter that is not there exits with kExitNoAdapter and a silent logger with
    // kExitNoLogger. An unknown scenario exits with kExitUsage and misused options with 2. --com
    // 87 opens /dev/ttyUSB87.
    for (const Case& c : {
             Case{{"--port", "/nonexistent", "info"},
                  kExitNoAdapter,
                  {"Cannot open port /nonexistent",
                   "no adapter started on the serial port "
                   "/nonexistent (Adapter not found)"}},
             Case{{"--port=/nonexistent", "download"},
                  kExitNoAdapter,
                  {"Cannot open port /nonexistent"}},
             Case{{"--com", "87", "info", "--wait", "5"},
                  kExitNoAdapter,
                  {"no adapter started on the serial port /dev/ttyUSB87"}},
             Case{{"--sim=empty", "download"},
                  kExitNoAdapter,
                  {"no adapter started on the built-in simulator (scenario empty)"}},
             Case{{"--sim=empty", "watch"},
                  kExitNoAdapter,
                  {"no adapter started on the built-in simulator (scenario empty)"}},
             Case{{"--sim=no-logger", "info", "--wait", "1"},
                  kExitNoLogger,
                  {"is ready, but no logger answered within 1 s"}},
             Case{{"--sim=no-such-scenario", "info"}, kExitUsage, {"scenario no-such-scenario"}},
             Case{{"--sim", "--port", "/dev/null", "info"}, 2, {"cannot be used together"}},
             Case{{"--d2xx", "--com", "1", "download"}, 2, {"cannot be used together"}},
             Case{{"--com", "COM3", "info"}, 2, {"'--com' expects a port number"}},
             Case{{"download", "--loggers", "0"}, 2, {"--loggers"}},
             Case{{"download", "--from-date", "2024-13-01"}, 2, {"--from-date"}},
             Case{{"info", "--all"}, 2, {"'info' knows no option '--all'"}},
             Case{{"info", "--out", "x"}, 2, {"'info' knows no option '--out'"}},
             Case{{"download", "--continuous=1"}, 2, {"takes no value"}},
             Case{{"watch", "--loggers", "2"}, 2, {"'watch' knows no option '--loggers'"}},
         }) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const Result r = RunCli(c.args);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        for (const std::string& part : c.said) EXPECT_TRUE(Has(r.err, part)) << r.err;
        // No failing case may report a data file.
        EXPECT_FALSE(Has(r.out, "Data file")) << r.out;
    }
}

TEST_F(DeviceCommandsTest, ALoggerThatAnswersOnlyNoiseEndsEveryCommandWithinItsBound) {
    const std::vector<std::vector<std::string>> commands = {
        {"info"},          {"download"},          {"set-clock"},
        {"set-led", "on"}, {"set-mode", "Basic"}, {"set-bookmark"}};
    // Six commands, two rounds each: seeds 1 to 12, so every run gets different noise.
    int seed = 0;
    for (const std::vector<std::string>& command : commands)
        for (int round = 0; round < 2; ++round) {
            ++seed;
            SCOPED_TRACE(command.front() + ", seed " + std::to_string(seed));
            const fs::path scenario = folder_ / "noise.txt";
            WriteFile(scenario,
                      "scenario=soil4\nfault=random-answer value=" + std::to_string(seed) + "\n");
            std::vector<std::string> args = {"--sim=" + scenario.string()};
            args.insert(args.end(), command.begin(), command.end());
            // --wait 2 and --stall 1 keep each run's bounds short.
            args.insert(args.end(), {"--wait", "2", "--stall", "1"});
            const auto start = std::chrono::steady_clock::now();
            const Result r = RunCli(args);
            const auto took = std::chrono::steady_clock::now() - start;

            // Noise ends the command as a device failure that gives the unreadable-answer text and
            // reports no data file.
            EXPECT_EQ(r.code, kExitDevice) << r.out << r.err;
            EXPECT_TRUE(Has(r.err, kUnreadableText)) << r.err;
            EXPECT_FALSE(Has(r.out, "Data file")) << r.out;
            // The bound is a few seconds; this leaves room for a slow machine.
            EXPECT_LT(took, std::chrono::seconds(60));
            // What the logger sent reaches the terminal escaped.
            for (const char c : r.out + r.err)
                EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
        }
    // The same noise through the serial transport, over a pseudo-terminal.
    for (int portSeed : {101, 102}) {
        // Seeds 101 and 102 differ from those of the in-process runs.
        SCOPED_TRACE("serial port, seed " + std::to_string(portSeed));
        const fs::path scenario = folder_ / "noise.txt";
        WriteFile(scenario,
                  "scenario=soil4\nfault=random-answer value=" + std::to_string(portSeed) + "\n");
        // Loaded onto the bus, since the --port run names no scenario.
        ASSERT_EQ(sim::LoadScenario(sim::TheBus(), scenario.string()), "");
        Result r;
        {
            sim::PtyFace face(sim::TheBus());
            // --wait 6 gives the serial transport more time than the in-process runs' 2.
            r = RunCli({"--port", face.DevicePath(), "download", "--wait", "6", "--stall", "1"});
        }
        EXPECT_EQ(r.code, kExitDevice) << r.out << r.err;
        EXPECT_TRUE(Has(r.err, kUnreadableText)) << r.err;
    }
}

TEST_F(DeviceCommandsTest, ASessionThatGetsNowhereEndsAfterTheStallBound) {
    // The logger names itself well, but its dendrometer value is never a
    // number: its session asks for it again and again.
    const auto notReady = [](Worker&) {
        // Passed to RunCli as the worker hook, so the replaced H answer applies in each of the
        // three runs.
        sim::TheBus().WithAdapter(0, [](sim::Adapter& a) {
            a.GetLogger()->SetCommand("H", [](sim::Logger&, const std::string&) {
                return sim::TextReply("H=0000/0\x01ZZ");
            });
        });
    };
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"info"}, {"download"}, {"set-led", "off"}}) {
        SCOPED_TRACE(command.front());
        std::vector<std::string> args = {"--sim"};
        args.insert(args.end(), command.begin(), command.end());
        args.insert(args.end(), {"--stall", "2"});
        const auto start = std::chrono::steady_clock::now();
        const Result r = RunCli(args, notReady);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.code, kExitDevice) << r.out << r.err;
        EXPECT_TRUE(Has(r.err, kUnreadableText)) << r.err;
        EXPECT_FALSE(Has(r.out, "Data file")) << r.out;
        // The command must not end before the two-second stall bound, and must end within 60 s.
        EXPECT_GE(took, std::chrono::seconds(2));
        EXPECT_LT(took, std::chrono::seconds(60));
    }
}

TEST_F(DeviceCommandsTest, ADownloadOfNoiseThatReadsNothingIsNoSuccess) {
    // Every fast read is answered with noise: the download gives up at the
    // start of the memory and saves an empty data file.
    WriteFile(folder_ / "bad-reads.txt", "scenario=soil4\nfault=random-answer value=4 command=D\n");
    const Result r = RunCli({"download", "--sim=" + (folder_ / "bad-reads.txt").string()});
    EXPECT_EQ(r.code, kExitFailed) << r.out << r.err;
    // Nothing read means the memory was read only up to $000000.
    EXPECT_TRUE(Has(r.err,
                    "the data file of logger 94123456 is incomplete: the memory was read "
                    "up to $000000 of $0025E8"))
        << r.err;
}

TEST_F(DeviceCommandsTest, WatchSaysOncePerLoggerThatItsAnswersCannotBeReadAndGoesOn) {
    // Every live-values answer is noise: each logger put on fails the same
    // way until the worker leaves it for another.
    WriteFile(folder_ / "bad-values.txt",
              "scenario=soil4\nfault=random-answer value=5 command=Q\n");
    // Shortens every pacing wait to 1 or 2 ms, so the worker leaves a logger and asks again many
    // times within the test's 20 s deadlines.
    const auto fast = [](Worker& thr) {
        WorkerPacing p;
        p.waitForAdapter = p.identityRetry = p.singleIdentityRetry = 2ms;
        p.valuesSettle = p.clockMismatch = p.sessionEnd = p.escapeEnd = 1ms;
        p.serialPoll = p.idlePass = p.afterException = 2ms;
        thr.SetPacing(p);
    };
    // The number of "#" commands the logger on adapter 0 has heard; 0 when no logger is there.
    const auto readSameDevice = [] {
        // The worker asks the logger left on the adapter for its serial.
        int asked = 0;
        sim::TheBus().WithAdapter(0, [&](sim::Adapter& a) {
            if (a.GetLogger() == nullptr) return;
            for (const std::string& c : a.GetLogger()->Heard()) asked += c == "#";
        });
        return asked;
    };
    // Waits up to 20 s for `more` further "#" commands after the count at the call; true when they
    // came.
    const auto waitForSerialPolls = [&](int more) {
        const int from = readSameDevice();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (readSameDevice() < from + more && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return readSameDevice() >= from + more;
    };

    Result r;
    std::thread run([&] {
        r = RunCli({"--sim=" + (folder_ / "bad-values.txt").string(), "watch"}, fast);
    });
    // Left alone, then polled for a while as the same logger.
    const bool firstLeft = waitForSerialPolls(10);
    bool secondLeft = false;
    if (firstLeft) {
        sim::LoggerConfig next = sim::DefaultLoggerConfig(sim::LoggerModel::Soil4);
        next.serial = "94999999";
        // A second logger with a new serial replaces the first on adapter 0.
        sim::TheBus().AttachLogger(0, next);
        secondLeft = waitForSerialPolls(10);
    }
    // SIGINT to this process ends the watch running in the thread, which then exits with
    // kExitInterrupted.
    raise(SIGINT);
    run.join();
    ASSERT_TRUE(firstLeft) << r.out << r.err;
    ASSERT_TRUE(secondLeft) << r.out << r.err;
    EXPECT_EQ(r.code, kExitInterrupted) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "Logger 94123456: QLT4")) << r.out;
    EXPECT_TRUE(Has(r.out, "Logger 94999999: QLT4")) << r.out;
    // The unreadable-answer text appears exactly twice, once per logger, although each logger was
    // asked at least ten times.
    int told = 0;
    for (std::size_t at = 0; (at = r.err.find(kUnreadableText, at)) != std::string::npos; ++at)
        ++told;
    EXPECT_EQ(told, 2) << r.err;
}

TEST(WorkerOptionsTest, TheReadChoiceAndTheModeFollowTheWindowsOptionGroups) {
    TempFolder folder;
    // A program folder inside the temporary folder and a fixed today, as the command tests use.
    const ConfigurationEnvironment environment{folder / "program", '.',
                                               [] { return EncodeDate(2024, 3, 15); }};
    struct Case {
        bool all, bookmark, date;
        bool changeMode;
        int mode;
        bool wantBookmark, wantDate;
        bool wantChangeMode;
        uint8_t wantCode;
    };
    for (const Case& c : {
             // All outranks bookmark, which outranks date, so with all set neither other flag
             // reaches the worker. Modes 3, 5 and 6 give Smart, Experiment and Hourly. Mode 7 is
             // not in the list, so ChangeMode turns off and the code is Hourly. With ChangeMode
             // off, mode 3 also gives Hourly.
             Case{true, true, true, true, 3, false, false, true, kModeSmart},
             Case{false, true, true, true, 5, true, false, true, kModeExperiment},
             Case{false, false, true, true, 6, false, true, true, kModeHourly},
             Case{false, false, false, false, 3, false, false, false, kModeHourly},
             Case{true, false, false, true, 7, false, false, false, kModeHourly},
         }) {
        // none.ini is never written, so only the fields set below differ from the defaults.
        Configuration ini(folder / "none.ini", environment);
        ini.ReadAll = c.all;
        ini.ReadFromBookMark = c.bookmark;
        ini.ReadFromDate = c.date;
        // A fraction of a day is added to the date; the worker gets the whole day alone.
        ini.ReadDate = EncodeDate(2024, 2, 3) + 0.75;
        ini.ChangeMode = c.changeMode;
        ini.Mode = c.mode;
        const WorkerSettings s = MakeWorkerSettings(ini, folder.path());
        EXPECT_EQ(s.ReadFromBookMark, c.wantBookmark) << c.all << c.bookmark << c.date;
        EXPECT_EQ(s.ReadFromDate, c.wantDate) << c.all << c.bookmark << c.date;
        EXPECT_EQ(s.ReadDate, EncodeDate(2024, 2, 3));
        EXPECT_EQ(s.ChangeMode, c.wantChangeMode) << c.mode;
        EXPECT_EQ(s.MeteoIndex, c.wantCode) << c.mode;
    }
}

// A dendrometer reading must not depend on whether the worker was set up from
// a configuration (with its keys missing) or left as it was made.
TEST(WorkerOptionsTest, UnconfiguredAndConfiguredWorkersConvertMicrometresAlike) {
    TempFolder folder;
    const ConfigurationEnvironment environment{folder / "program", '.',
                                               [] { return EncodeDate(2024, 3, 15); }};
    WriteFile(folder / "empty.ini", "[OPTIONS]\r\n");
    const Configuration ini(folder / "empty.ini", environment);
    const WorkerSettings configured = MakeWorkerSettings(ini, folder.path());
    const WorkerSettings unconfigured;
    // With the key absent the worker gets 1279, the same value a default-built worker has.
    EXPECT_EQ(configured.MicroInter, 1279);
    EXPECT_EQ(unconfigured.MicroInter, configured.MicroInter);
    EXPECT_NEAR(unconfigured.MicroSlope, configured.MicroSlope, 1e-12);
}

// Every key the worker or the data store takes as it is, moved away from its
// default: a key feeding the wrong setting, or none, shows here.
TEST(WorkerOptionsTest, EveryPlainKeyReachesTheWorkerAndTheDataStore) {
    // The data store's float separator is also the program-wide one.
    const vizmo::testing::WindowFormatSettings formats;
    TempFolder folder;
    const ConfigurationEnvironment environment{folder / "program", '.',
                                               [] { return EncodeDate(2024, 3, 15); }};
    WriteFile(
        folder / "all.ini",
        "[PRODUCTION]\r\nTIMEFORMAT=tf\r\nSetupAD=1\r\nTMPNan=-1\r\nHumNan=-2\r\nMvcNan=-3\r\n"
        "JumpOverFFFF=1\r\nCheckOverFlow=1\r\n"
        "[OPTIONS]\r\nAvgGraph=1\r\nDeadDevMode=1\r\nFileMask=mask\r\nF97=1\r\n"
        "FWPASSPHRASE=phrase\r\nExplicitTimeZone=-3\r\nLedDiodeOff=1\r\n"
        "CreateBookMark=0\r\nSAFEMODE=1\r\nEMODE=1\r\nFlashFirmware=0\r\n"
        "UpdateFirmware=0\r\nForceQLTFirmware=1\r\nREADDATA=0\r\nSetTimeSetup=0\r\n"
        "SHOWMICRO=0\r\nMICROSLOPE=0.5\r\nMICROCROSS=1000\r\nDownloadInterval=15\r\n"
        "BeatToLO=1\r\nDATETIMEFORMAT=dtf\r\nDateTimeExperiment=dte\r\nLOGFOLDER=log\r\n"
        "FLOATSEPARATOR=,\r\n"
        "[CALIBRATION]\r\nDATABASE=db\r\n"
        "[FILES]\r\nQltFirmware=A.txt\r\nQlt3Firmware=B.txt\r\nQLT97=C.txt\r\n");
    const Configuration ini(folder / "all.ini", environment);

    const WorkerSettings s = MakeWorkerSettings(ini, folder.path());
    EXPECT_EQ(s.TimeFormat, "tf");
    EXPECT_TRUE(s.SetupAD);
    EXPECT_EQ(s.TmpNan, -1);
    EXPECT_EQ(s.HumNan, -2);
    EXPECT_EQ(s.MvcNan, -3);
    EXPECT_TRUE(s.JumpOverFFFF);
    EXPECT_TRUE(s.CheckOverFlow);
    EXPECT_TRUE(s.AvgGraph);
    EXPECT_TRUE(s.DeadDevMode);
    EXPECT_EQ(s.FileMask, "mask");
    EXPECT_TRUE(s.F97);
    EXPECT_EQ(s.FirmwarePassPhrase, "phrase");
    EXPECT_EQ(s.ExplicitTimeZone, -3);
    EXPECT_TRUE(s.LedDiodeOff);
    EXPECT_FALSE(s.CreateBookMark);
    EXPECT_TRUE(s.SafeMode);
    EXPECT_EQ(s.CmdRead, "E");
    EXPECT_TRUE(s.EMode);
    EXPECT_FALSE(s.FlashAdapter);
    EXPECT_FALSE(s.CanUpdateFirmware);
    EXPECT_TRUE(s.ForceLoggerFw);
    EXPECT_FALSE(s.ReadData);
    EXPECT_FALSE(s.SetupTime);
    EXPECT_FALSE(s.ShowMicro);
    EXPECT_EQ(s.MicroSlope, 0.5);
    EXPECT_EQ(s.MicroInter, 1000.0);
    EXPECT_EQ(s.DownloadInterval, 15);
    EXPECT_TRUE(s.BeatIntoLO);
    EXPECT_EQ(s.LoggerFirmware, "A.txt");
    EXPECT_EQ(s.ThirdGenerationFirmware, "B.txt");
    EXPECT_EQ(s.T97Firmware, "C.txt");
    // The save folder is the data folder handed in, not a key of the file.
    EXPECT_EQ(s.SaveFolder, folder.path().string());

    DataStore data;
    ConfigureDataStore(data, ini, folder.path());
    EXPECT_EQ(data.FileMask(), "mask");
    EXPECT_EQ(data.DateTimeFormat(), "dtf");
    EXPECT_EQ(data.DateTimeFormatVadlec(), "dte");
    EXPECT_EQ(data.CalibDB(), "db");
    EXPECT_EQ(data.LogFolder(), "log");
    EXPECT_EQ(data.FloatSeparator(), ",");
    // The store's save folder is likewise the data folder handed in.
    EXPECT_EQ(data.SaveFolder(), folder.path().string());
}

TEST(WorkerOptionsTest, AnExplicitZoneCountsOnlyWhenOneWasEntered) {
    TempFolder folder;
    const ConfigurationEnvironment environment{folder / "program", '.',
                                               [] { return EncodeDate(2024, 3, 15); }};
    struct Case {
        bool fromIni;
        int zone;
        bool wantFromIni;
    };
    // -255: the zone was never entered, so the computer's zone is used.
    for (const Case& c : {Case{true, -2, true}, Case{true, 0, true}, Case{true, -255, false},
                          Case{false, 3, false}}) {
        Configuration ini(folder / "none.ini", environment);
        ini.TimeZoneFromIni = c.fromIni;
        ini.ExplicitTimeZone = c.zone;
        const WorkerSettings s = MakeWorkerSettings(ini, folder.path());
        EXPECT_EQ(s.TimeZoneFromIni, c.wantFromIni) << c.zone;
        // The zone is compared only where the worker takes it from the configuration.
        if (c.wantFromIni) {
            EXPECT_EQ(s.ExplicitTimeZone, c.zone);
        }
    }
}

TEST(WorkerOptionsTest, TheDataFolderIsTakenInTheProgramFolderAndMadeWhenMissing) {
    TempFolder folder;
    const ConfigurationEnvironment environment{folder / "program", '.',
                                               [] { return EncodeDate(2024, 3, 15); }};
    // A file where a folder would have to be makes blocker/x impossible to create.
    WriteFile(folder / "blocker", "a file where a folder should be");
    struct Case {
        std::string saveFolder;
        fs::path want;
        bool noted;
    } cases[] = {
        {"", folder / "program" / "DATA", false},
        {"sub/data", folder / "program" / "sub" / "data", false},
        {(folder / "abs").string(), folder / "abs", false},
        {(folder / "blocker" / "x").string(), folder / "program" / "DATA", true},
    };
    // Empty gives program/DATA. A relative path is taken inside the program folder, and an
    // absolute one is kept. One under the blocker falls back to program/DATA with a note. Every
    // folder returned exists afterwards.
    for (const Case& c : cases) {
        Configuration ini(folder / "none.ini", environment);
        ini.SaveFolder = c.saveFolder;
        std::string note;
        EXPECT_EQ(DataFolder(ini, note), c.want) << c.saveFolder;
        EXPECT_TRUE(fs::is_directory(c.want)) << c.saveFolder;
        EXPECT_EQ(!note.empty(), c.noted) << note;
    }
}

#ifndef _WIN32
// The real program in a process of its own, its output on one pipe.
class Program {
  public:
    // Starts VIZMO_CLI_FILE with `args`; standard output and error share one pipe, so Text keeps
    // them in the order they were written.
    Program(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
        int pipeEnds[2];
        EXPECT_EQ(pipe(pipeEnds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
        // The child closes its copy of the read end.
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        std::vector<std::string> argv = {VIZMO_CLI_FILE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp;
        for (std::string& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        std::vector<std::string> env = environment;
        // The test's entries come before the inherited environment.
        for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data()),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes the write end, so reading reaches end of output once the child has
        // closed its own ends.
        close(pipeEnds[1]);
        out_ = pipeEnds[0];
    }
    // A program not yet finished is killed and reaped, and the read end is closed.
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    // Reads until `marker` has come (true) or the output ends or `seconds`
    // pass (false).
    bool WaitFor(const std::string& marker, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!Has(text_, marker)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Each read waits at most the time left; a read that times out or hits end of output
            // ends the wait with false.
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
        }
        return true;
    }
    void Signal(int signal) { kill(pid_, signal); }
    // Reads to the end and returns the exit code (-1 when it did not exit).
    int Finish() {
        // Reads until end of output, or until 20 s pass with nothing to read.
        while (ReadSome(20000)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        // Reset so that the destructor does not kill or reap the process again.
        pid_ = -1;
        // A process ended by a signal gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Text() const { return text_; }

  private:
    bool ReadSome(int timeoutMs) {
        pollfd p{out_, POLLIN, 0};
        // A timeout or a poll error means nothing was read.
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        // 0 is end of output, and an error also ends the reading.
        if (n <= 0) return false;
        text_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string text_;
};

TEST(DeviceProgramTest, TheSimulatorStandsInOnlyWhenNoAdapterIsAttached) {
    TempFolder home;
    const std::vector<std::string> base = {
        "VIZMO_HOME=" + home.path().string(),
        std::string("VIZMO_D2XX_LIBRARY=") + VIZMO_FAKE_D2XX_PATH};
    struct Case {
        const char* driverScenario;  // what the (fake) driver library sees
        bool simulated;
        const char* serial;
    };
    // "empty" and "no-adapter" give no adapter, so the built-in simulator's soil4 logger 94123456
    // answers. "temp-only" gives one, so its logger 95000123 answers through the driver.
    for (const Case& c : {Case{"empty", true, "94123456"}, Case{"no-adapter", true, "94123456"},
                          Case{"temp-only", false, "95000123"}}) {
        SCOPED_TRACE(c.driverScenario);
        std::vector<std::string> environment = base;
        environment.push_back(std::string("VIZMO_SIM_SCENARIO=") + c.driverScenario);
        Program program({"--sim-if-absent", "info"}, environment);
        const int code = program.Finish();
        EXPECT_EQ(code, 0) << program.Text();
        EXPECT_EQ(Has(program.Text(), "No adapter attached: using the built-in simulator"),
                  c.simulated)
            << program.Text();
        EXPECT_TRUE(Has(program.Text(), c.serial)) << program.Text();
    }
}

TEST(DeviceProgramTest, D2xxAndComChooseTheLinkOverTheConfiguredOne) {
    TempFolder home;
    // The configuration names a serial port that is not there; the (fake)
    // driver library has an adapter with a logger.
    WriteFile(home / "vizmo.ini", "[OPTIONS]\r\nCOMPORT=87\r\n");
    const std::vector<std::string> environment = {
        "VIZMO_HOME=" + home.path().string(),
        std::string("VIZMO_D2XX_LIBRARY=") + VIZMO_FAKE_D2XX_PATH, "VIZMO_SIM_SCENARIO=soil4"};
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* said;
    };
    // Plain info uses COMPORT=87, i.e. /dev/ttyUSB87, which is not there, and exits with 3. --d2xx
    // reaches the fake driver's soil4 logger. --com 88 replaces the configured port.
    for (const Case& c :
         {Case{{"info", "--wait", "5"}, 3, "serial port /dev/ttyUSB87"},
          Case{{"--d2xx", "info"}, 0, "94123456"},
          Case{{"--com", "88", "info", "--wait", "5"}, 3, "serial port /dev/ttyUSB88"}}) {
        SCOPED_TRACE(c.args.front());
        Program program(c.args, environment);
        EXPECT_EQ(program.Finish(), c.code) << program.Text();
        EXPECT_TRUE(Has(program.Text(), c.said)) << program.Text();
    }
}

TEST(DeviceProgramTest, StopSignalsEndTheSessionCleanly) {
    TempFolder home;
    // Slow answers and a larger memory keep the download going for seconds.
    WriteFile(home / "slow.txt", "scenario=soil4\nlatency-ms=20\nmemory-records=6000\n");
    const std::vector<std::string> environment = {"VIZMO_HOME=" + home.path().string()};

    {
        SCOPED_TRACE("waiting for a logger");
        // The no-logger scenario keeps the session waiting for a logger; "Data folder: " shows the
        // command has started.
        Program program({"--sim=no-logger", "download", "--wait", "0"}, environment);
        ASSERT_TRUE(program.WaitFor("Data folder: ", 20)) << program.Text();
        program.Signal(SIGTERM);
        // SIGTERM while waiting ends with 130 and "Interrupted.", as SIGINT does during a
        // download.
        EXPECT_EQ(program.Finish(), 130) << program.Text();
        EXPECT_TRUE(Has(program.Text(), "Interrupted.")) << program.Text();
    }
    {
        SCOPED_TRACE("during a download");
        Program program({"--sim=" + (home / "slow.txt").string(), "download"}, environment);
        ASSERT_TRUE(program.WaitFor("Reading logger 94123456", 20)) << program.Text();
        // The signal comes only after ten percent, so some records are already in the file.
        ASSERT_TRUE(program.WaitFor("Progress:  10%", 20)) << program.Text();
        program.Signal(SIGINT);
        EXPECT_EQ(program.Finish(), 130) << program.Text();
        const std::string& text = program.Text();
        EXPECT_TRUE(Has(text, "Interrupted.")) << text;
        // What was read so far is in the data file.
        const fs::path file = Field(text, "Data file");
        ASSERT_TRUE(fs::exists(file)) << text;
        const std::size_t lines = FileLines(file).size();
        EXPECT_GT(lines, 0u);
        // Fewer lines than the 6000 records of memory: the read stopped part way.
        EXPECT_LT(lines, 6000u);
        EXPECT_TRUE(Has(text, "is incomplete: interrupted")) << text;
    }
}
#endif

}  // namespace
}  // namespace vizmo::cli
