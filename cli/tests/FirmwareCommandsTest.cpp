// The firmware commands in process: containers made and inspected, logger
// firmware files inspected, and the simulated adapter and logger flashed.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/Configuration.h"
#include "base/DateTime.h"
#include "base/Strings.h"
#include "cli/Commands.h"
#include "cli/tests/CliTestSupport.h"
#include "link/FirmwareContainer.h"
#include "sim/Bus.h"
#include "sim/LoggerFirmware.h"
#include "testsupport/TempFolder.h"

namespace vizmo::cli {
namespace {

using test_support::Has;
using test_support::Result;

namespace fs = std::filesystem;
using vizmo::testing::ReadFile;
using vizmo::testing::TempFolder;
using vizmo::testing::WriteFile;

// Exercises the firmware subcommands in process through the fixture's RunCli. make-container turns
// record files into encrypted containers, inspect reports on containers and logger firmware files,
// and flash-adapter and flash-logger write to the simulated bus's adapter and logger. Helpers
// build 16-digit records with EncodeRecord, and build containers either through the command or
// directly with EncryptContainer, so that spoiled records can be included. After a command, the
// tests read the simulator through TheBus to see which frames, code words and versions reached the
// devices. A prepare callback passed to RunCli lets a test change files or unplug the adapter
// after the command's own checks; kPhrase must never appear in any output.
constexpr char kPhrase[] = "qwertyuiopasdfghjklzxcvbnm";

// A record as a record file has it: 16 digits, no line end.
std::string Record(uint8_t hw, uint8_t fw, uint16_t address, uint16_t data) {
    // Trim drops the line end EncodeRecord leaves, so callers add their own separator, "\n" in
    // record files and CR LF in containers.
    return Trim(EncodeRecord(hw, fw, address, data));
}

// Three words of adapter hardware 209 firmware `fw`, after a record with
// address 0 that is never written.
std::vector<std::string> AdapterRecords(uint8_t fw) {
    // For fw 37, which is $25, the three words are 0x1225, 0x3425 and 0x5625;
    // FlashAdapterWhenNewerOrForced expects exactly these in the flashed code.
    return {Record(209, fw, 0x0000, 0x0000), Record(209, fw, 0x0102, 0x1200 + fw),
            Record(209, fw, 0x0104, 0x3400 + fw), Record(209, fw, 0x0106, 0x5600 + fw)};
}

// Every record, the last included, is followed by "\n".
std::string Lines(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& r : records) text += r + "\n";
    return text;
}

// The record with its check byte spoiled.
std::string Spoiled(std::string record) {
    // Index 15 is the last of the 16 digits; a '0' becomes '1' and any other digit becomes '0', so
    // the digit always changes.
    record[15] = record[15] == '0' ? '1' : '0';
    return record;
}

// Runs the program's commands with the configuration and the program folder
// in a test folder; the worker's own files go to a VIZMO_HOME of the process.
class FirmwareCommandsTest : public test_support::DeviceCliFixture {
  protected:
    void ConfigurePhrase(const std::string& phrase) {
        // Replaces any earlier vizmo.ini in the test folder, using CR LF line ends; commands use
        // this phrase when no --pass-phrase is given.
        WriteFile(folder_ / "vizmo.ini", "[OPTIONS]\r\nFWPASSPHRASE=" + phrase + "\r\n");
    }

    // A container made by the command from `records`.
    std::string MakeContainer(const std::vector<std::string>& records,
                              const std::string& name = "vizmo.tau") {
        // The record list is kept beside the container under the container's name plus ".txt".
        const fs::path list = folder_ / (name + ".txt");
        WriteFile(list, Lines(records));
        const std::string file = (folder_ / name).string();
        const Result r = RunCli(
            {"firmware", "make-container", "--pass-phrase", kPhrase, "--out", file, list.string()});
        // EXPECT rather than ASSERT, so the path is returned even when the command failed.
        EXPECT_EQ(r.code, 0) << r.err;
        return file;
    }

    // A container with whatever records, sound or not.
    std::string EncryptedContainer(const std::vector<std::string>& records,
                                   const std::string& name) {
        // Same layout the command produces, each record followed by CR LF, but nothing is checked
        // here, so spoiled records go in as they are.
        std::string payload;
        for (const std::string& r : records) payload += r + "\r\n";
        const std::vector<uint8_t> plain(payload.begin(), payload.end());
        const std::vector<uint8_t> bytes =
            EncryptContainer({9, 8, 7, 6, 5, 4, 3, 2}, {1, 3, 5, 7, 9, 11, 13, 15}, plain, kPhrase);
        const fs::path file = folder_ / name;
        WriteFile(file, std::string(bytes.begin(), bytes.end()));
        return file.string();
    }

    // A logger firmware file: `header`, two code lines and the end record.
    std::string LoggerFirmware(const std::string& header, const std::string& name = "QLT.txt") {
        const fs::path file = folder_ / name;
        // One header, two code lines and the end record make the four lines inspect reports.
        SaveTextLines(file, {header, ":100000000C9434000C9446000C9446000C944600A4",
                             ":0400100000C9446091", ":00000001FF"});
        return file.string();
    }

    template <class F>
    void WithAdapter(F&& fn) {
        // Fails the test instead of calling fn when the bus has no adapter 0, that is when no
        // command loaded the simulator.
        ASSERT_TRUE(sim::TheBus().WithAdapter(0, [&](sim::Adapter& a) { fn(a); }));
    }
    template <class F>
    void WithLogger(F&& fn) {
        WithAdapter([&](sim::Adapter& a) {
            // An ASSERT inside the lambda returns only from the lambda, so fn is skipped when the
            // adapter has no logger.
            ASSERT_NE(a.GetLogger(), nullptr);
            fn(*a.GetLogger());
        });
    }
};

TEST_F(FirmwareCommandsTest, MakeContainerWritesToStandardOutputForADash) {
    const std::vector<std::string> records = AdapterRecords(37);
    WriteFile(folder_ / "a.txt", Lines(records));
    // An --out of "-" sends the container bytes to standard output, and no file named "-" is
    // created.
    const Result made = RunCli({"firmware", "make-container", "--pass-phrase", kPhrase, "--out",
                                "-", (folder_ / "a.txt").string()});
    ASSERT_EQ(made.code, 0) << made.err;
    std::vector<uint8_t> plain;
    ASSERT_TRUE(
        DecryptContainer(std::vector<uint8_t>(made.out.begin(), made.out.end()), kPhrase, plain));
    std::string payload;
    for (const std::string& r : records) payload += r + "\r\n";
    EXPECT_EQ(std::string(plain.begin(), plain.end()), payload);
    // The report goes beside it, on the error stream.
    EXPECT_TRUE(Has(made.err, "Adapter firmware container: standard output")) << made.err;
    EXPECT_FALSE(fs::exists("-"));
}

TEST_F(FirmwareCommandsTest, MakeContainerWritesWhatInspectShows) {
    std::vector<std::string> records = AdapterRecords(37);
    // Two versions for hardware 209 plus one hardware 210 record in a second file give the
    // expected 3 version groups and 9 records.
    for (const std::string& r : AdapterRecords(38)) records.push_back(r);
    const std::string tail = Record(210, 40, 0x0102, 0x0001);
    // Two record files; a blank line is no record.
    WriteFile(folder_ / "a.txt", Lines(records));
    // The leading blank line in b.txt must be skipped, not refused.
    WriteFile(folder_ / "b.txt", "\n" + tail + "\n");
    const std::string container = (folder_ / "vizmo.tau").string();
    const Result made =
        RunCli({"firmware", "make-container", "--pass-phrase=" + std::string(kPhrase), "--out",
                container, (folder_ / "a.txt").string(), (folder_ / "b.txt").string()});
    ASSERT_EQ(made.code, 0) << made.err;
    // A phrase given on the command line is not echoed in the report.
    EXPECT_FALSE(Has(made.out + made.err, kPhrase));

    // The container holds the records as written, each with CR LF.
    std::vector<uint8_t> plain;
    const std::string bytes = ReadFile(container);
    ASSERT_TRUE(DecryptContainer(std::vector<uint8_t>(bytes.begin(), bytes.end()), kPhrase, plain));
    // The blank line adds nothing, so the payload is the nine records back to back, the hardware
    // 210 record last.
    EXPECT_EQ(std::string(plain.begin(), plain.end()), [&] {
        std::string payload;
        for (const std::string& r : records) payload += r + "\r\n";
        return payload + tail + "\r\n";
    }());

    // The pass phrase from the configuration; the option overrides it.
    for (const auto& [configured, args] :
         {std::pair<std::string, std::vector<std::string>>{kPhrase, {}},
          {"abcdefghijklmnopqrstuvwxyz", {"--pass-phrase", kPhrase}}}) {
        ConfigurePhrase(configured);
        std::vector<std::string> command = {"firmware", "inspect", container};
        command.insert(command.end(), args.begin(), args.end());
        const Result shown = RunCli(command);
        ASSERT_EQ(shown.code, 0) << shown.err;
        // Each AdapterRecords group shows 4 and 3, four records of which three carry written
        // words, and the single hardware 210 record shows 1 and 1.
        EXPECT_TRUE(Has(shown.out, "209 ($D1)  37 ($25)         4        3\n")) << shown.out;
        EXPECT_TRUE(Has(shown.out,
                        "209 ($D1)  38 ($26)         4        3   newest for hardware "
                        "209\n"))
            << shown.out;
        EXPECT_TRUE(Has(shown.out,
                        "210 ($D2)  40 ($28)         1        1   newest for hardware "
                        "210\n"))
            << shown.out;
        EXPECT_TRUE(Has(shown.out, "3 version groups, 9 records")) << shown.out;
        EXPECT_FALSE(Has(shown.out + shown.err, kPhrase));
    }
}

TEST_F(FirmwareCommandsTest, WhatCannotBeVerifiedIsRefusedWithTheReason) {
    const std::string good = Record(209, 38, 0x0102, 0x1226);
    const std::string spoiled = Spoiled(Record(209, 38, 0x0104, 0x3426));
    const struct {
        const char* name;
        std::string records;
        const char* why;
    } recordFiles[] = {
        {"check byte", good + "\n\n" + spoiled + "\n", "records.txt:3: the check byte is"},
        {"not hexadecimal", good + "\nD12600010G3426FF\n", "records.txt:2: a record is 16"},
        {"too short", good + "\nD1260001\n",
         "records.txt:2: a record is 16 hexadecimal digits, "
         "not 8 characters"},
        {"nothing", "\n\n", "no records"},
    };
    for (const auto& c : recordFiles) {
        SCOPED_TRACE(c.name);
        // For every bad file, make-container exits 1 and names the file and line of the first bad
        // record.
        WriteFile(folder_ / "records.txt", c.records);
        // A container that is there stays as it was.
        WriteFile(folder_ / "old.tau", "old container");
        const Result r =
            RunCli({"firmware", "make-container", "--pass-phrase", kPhrase, "--out",
                    (folder_ / "old.tau").string(), (folder_ / "records.txt").string()});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(Has(r.err, c.why)) << r.err;
        EXPECT_EQ(ReadFile(folder_ / "old.tau"), "old container");
        // Only records.txt and old.tau may remain; a temporary or partial container left behind
        // would make the count 3.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()),
                  2);
    }

    // inspect and flash-adapter stop at the first bad record, before any
    // device is opened.
    ConfigurePhrase(kPhrase);
    std::vector<std::string> records = AdapterRecords(38);
    // The third record is spoiled, which inspect reports as "record 3".
    records[2] = Spoiled(records[2]);
    const std::string bad = EncryptedContainer(records, "bad.tau");
    // The first line is a code line, so the file has no header.
    const std::string notes = LoggerFirmware(":100000000C9434000C9446000C9446000C944600A4");
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* why;
    } files[] = {
        {"bad record", {"firmware", "inspect", bad}, "Wrong CRC. at record 3"},
        {"wrong pass phrase",
         {"firmware", "inspect", bad, "--pass-phrase", "abcdefghijklmnopqrstuvwxyz"},
         "at record 1 (wrong pass phrase or damaged file)"},
        {"no header line", {"firmware", "inspect", notes}, "has no valid header line"},
        {"missing", {"firmware", "inspect", (folder_ / "none.tau").string()}, "cannot be read"},
        {"flash a bad record",
         {"--sim", "firmware", "flash-adapter", bad},
         "record 3 fails its check byte"},
        {"flash without a header line",
         {"--sim", "firmware", "flash-logger", notes},
         "has no valid header line"},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(c.name);
        const Result r = RunCli(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(Has(r.err, c.why)) << r.err;
        // Every refusal comes before anything is written to standard output.
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(Has(r.err, kPhrase));
        // The simulator was never loaded, so nothing reached an adapter.
        EXPECT_FALSE(sim::TheBus().WithAdapter(0, [](sim::Adapter&) {}));
    }
}

TEST_F(FirmwareCommandsTest, InspectShowsALoggerFirmwareHeader) {
    const std::string file = LoggerFirmware("TUPO*54.02.60;spring build");
    // No pass phrase is needed for a logger firmware file.
    const Result r = RunCli({"firmware", "inspect", file});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Logger firmware file: " + file +
                         "\nHeader:    TUPO*54.02.60;spring build\nVersion:   2.60\n"
                         "Hardware:  54\nNote:      spring build\nLines:     4\n");
}

TEST_F(FirmwareCommandsTest, WithoutAPassPhraseNothingIsDone) {
    const std::string container = EncryptedContainer(AdapterRecords(38), "vizmo.tau");
    // No vizmo.ini is written in this test, so every command here lacks a pass phrase.
    const std::vector<std::vector<std::string>> commands = {
        {"firmware", "inspect", container},
        {"firmware", "make-container", "--out", (folder_ / "new.tau").string(),
         (folder_ / "records.txt").string()},
        {"--sim", "firmware", "flash-adapter", container},
    };
    // The record file is written before any command in the list runs.
    WriteFile(folder_ / "records.txt", Lines(AdapterRecords(38)));
    for (const auto& args : commands) {
        // args[1] is "inspect" or "make-container", or "firmware" for the --sim case.
        SCOPED_TRACE(args[1]);
        const Result r = RunCli(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(Has(r.err, "no pass phrase for adapter firmware containers is set")) << r.err;
        EXPECT_FALSE(sim::TheBus().WithAdapter(0, [](sim::Adapter&) {}));
    }
    EXPECT_FALSE(fs::exists(folder_ / "new.tau"));

    // A pass phrase given where it does not belong is not echoed.
    const Result wrong = RunCli(
        {"firmware", "flash-logger", LoggerFirmware("TUPO*54.02.60;"), "--pass-phrase", kPhrase});
    // An option the command does not know is a usage error with code 2, as is an empty
    // --pass-phrase=.
    EXPECT_EQ(wrong.code, 2);
    EXPECT_TRUE(Has(wrong.err, "knows no option '--pass-phrase'")) << wrong.err;
    EXPECT_FALSE(Has(wrong.err, kPhrase));
    EXPECT_EQ(RunCli({"firmware", "inspect", container, "--pass-phrase="}).code, 2);
}

TEST_F(FirmwareCommandsTest, FlashAdapterWhenNewerOrForced) {
    ConfigurePhrase(kPhrase);
    std::vector<std::string> both = AdapterRecords(37);
    for (const std::string& r : AdapterRecords(38)) both.push_back(r);
    const struct {
        const char* name;
        std::vector<std::string> records;
        bool force;
        bool flashed;
        uint8_t after;        // the simulated adapter runs 37 ($25)
        bool whereTheWorker;  // no FILE: the worker's container in the program folder
    } cases[] = {
        {"newer", both, false, true, 38, false},
        {"newer, the worker's container", both, false, true, 38, true},
        {"forced", AdapterRecords(37), true, true, 37, false},
        {"current", AdapterRecords(37), false, false, 37, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--sim", "firmware", "flash-adapter"};
        // Without a FILE argument, flash-adapter looks for program/fw/vizmo.tau in the test
        // folder.
        if (c.whereTheWorker)
            MakeContainer(c.records, "program/fw/vizmo.tau");
        else
            args.push_back(MakeContainer(c.records));
        if (c.force) args.push_back("--force");
        const Result r = RunCli(args);
        ASSERT_EQ(r.code, 0) << r.err;
        // The adapter line is printed before any decision, showing the simulated adapter's $25.
        EXPECT_TRUE(Has(r.out, "Adapter 00-000012345678*73: hardware $D1, firmware $25\n"))
            << r.out;

        std::size_t frames = 0;
        std::map<uint16_t, uint16_t> code;
        uint8_t firmware = 0;
        WithAdapter([&](sim::Adapter& a) {
            frames = a.BootFrames().size();
            code = a.FlashedCode();
            firmware = a.Config().firmware;
            EXPECT_EQ(a.RefusedBootFrames(), 0);
        });
        EXPECT_EQ(firmware, c.after);
        if (c.flashed) {
            // Three frames and three code words, all of the chosen version: with both groups
            // present, only the 38 words are sent, and the address-0 record never is.
            EXPECT_EQ(frames, 3u);
            EXPECT_EQ(code, (std::map<uint16_t, uint16_t>{{0x0102, 0x1200 + c.after},
                                                          {0x0104, 0x3400 + c.after},
                                                          {0x0106, 0x5600 + c.after}}));
            EXPECT_TRUE(Has(r.out, "Flashing went OK\nAdapter firmware now $" +
                                       std::string(c.after == 38 ? "26" : "25") + "\n"))
                << r.out;
        } else {
            // A current firmware without --force sends no boot frame.
            EXPECT_EQ(frames, 0u);
            EXPECT_TRUE(Has(r.out, "is current")) << r.out;
            EXPECT_FALSE(Has(r.out, "Flashing")) << r.out;
        }
    }
}

TEST_F(FirmwareCommandsTest, FlashAdapterRefusesAnotherHardware) {
    ConfigurePhrase(kPhrase);
    const std::string container = MakeContainer(AdapterRecords(38));
    // With hw=210 ($D2), the container's hardware 209 records do not apply; even --force does not
    // bypass this, and the exit code is 5.
    WriteFile(folder_ / "hw210.sim", "scenario=soil4\nhw=210\n");
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced" : "when newer");
        std::vector<std::string> args = {"--sim=" + (folder_ / "hw210.sim").string(), "firmware",
                                         "flash-adapter", container};
        if (force) args.push_back("--force");
        const Result r = RunCli(args);
        EXPECT_EQ(r.code, 5);
        EXPECT_TRUE(Has(r.err, "hardware $D2 is not $D1")) << r.err;
        WithAdapter([](sim::Adapter& a) { EXPECT_TRUE(a.BootFrames().empty()); });
    }
}

TEST_F(FirmwareCommandsTest, FlashLogger) {
    // Every line of the firmware file is refused, time and again.
    WriteFile(folder_ / "refusing.sim", "scenario=soil4\nfault=logger-timeout command=:\n");
    const std::string refusing = "--sim=" + (folder_ / "refusing.sim").string();
    const struct {
        const char* name;
        const char* header;
        std::vector<std::string> options;
        std::string sim;
        int code;
        int installs;
        int minor;  // after; the simulated logger runs 2.51
    } cases[] = {
        {"newer", "TUPO*54.02.60;spring build", {}, "--sim", 0, 1, 60},
        {"not newer", "TUPO*54.02.55;", {}, "--sim", 0, 0, 51},
        {"forced", "TUPO*54.02.55;", {"--force"}, "--sim", 0, 1, 55},
        {"lines refused", "TUPO*54.02.60;", {"--wait", "1"}, refusing, 5, 0, 51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = LoggerFirmware(c.header);
        std::vector<std::string> args = {c.sim, "firmware", "flash-logger", file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = RunCli(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        // The logger line is printed first in every case, with the version it ran before: 2.51.
        EXPECT_TRUE(Has(r.out, "Logger 94123456: QLT4, firmware 2.51, hardware 54\n")) << r.out;

        int installs = -1;
        std::vector<std::string> accepted;
        int minor = 0;
        WithLogger([&](sim::Logger& l) {
            installs = sim::FirmwareWriteOf(l)->Installed();
            accepted = sim::FirmwareWriteOf(l)->Accepted();
            minor = l.Config().fwMinor;
        });
        EXPECT_EQ(installs, c.installs);
        EXPECT_EQ(minor, c.minor);
        if (c.installs > 0) {
            // On install, the logger accepted every line of the file, header included, in file
            // order.
            EXPECT_EQ(accepted, LoadTextLines(file));
            EXPECT_TRUE(Has(
                r.out, "Flashing went OK\nLogger firmware now 2." + std::to_string(c.minor) + "\n"))
                << r.out;
        } else {
            EXPECT_FALSE(Has(r.out + r.err, "went OK")) << r.out << r.err;
        }
        // Code 5 only occurs in the case where lines are refused.
        if (c.code == 5) {
            // Only the header line got through.
            EXPECT_EQ(accepted, std::vector<std::string>{c.header});
            EXPECT_TRUE(Has(r.err, "Flash QLT error: the logger took no line for 1 s")) << r.err;
        } else if (c.installs == 0) {
            EXPECT_TRUE(accepted.empty());
            EXPECT_TRUE(Has(r.out, "nothing flashed")) << r.out;
        }
    }
}

TEST_F(FirmwareCommandsTest, NoAdapterOrNoLogger) {
    ConfigurePhrase(kPhrase);
    const std::string container = MakeContainer(AdapterRecords(38));
    const std::string file = LoggerFirmware("TUPO*54.02.60;");
    const struct {
        std::vector<std::string> args;
        int code;
        const char* why;
    } cases[] = {
        {{"--sim=empty", "firmware", "flash-adapter", container}, 3, "no adapter started"},
        {{"--sim=empty", "firmware", "flash-logger", file}, 3, "no adapter started"},
        {{"--sim=no-logger", "firmware", "flash-logger", file}, 4, "no logger answered"},
    };
    for (const auto& c : cases) {
        // The trace reads, for example, "--sim=empty flash-adapter".
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        const Result r = RunCli(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(Has(r.err, c.why)) << r.err;
    }
}

TEST_F(FirmwareCommandsTest, ExitCodeFollowsTheStepAFlashEndedAt) {
    ConfigurePhrase(kPhrase);
    std::vector<std::string> both = AdapterRecords(37);
    for (const std::string& r : AdapterRecords(38)) both.push_back(r);
    std::vector<std::string> spoilt = both;
    // spoilt[6] is the seventh record, hence "record 7" in the refusal.
    spoilt[6] = Spoiled(spoilt[6]);
    const std::string container = MakeContainer(both);
    // The refusal names the container by its absolute, normalized path, so the expected text is
    // built the same way.
    const std::string named = fs::absolute(container).lexically_normal().string();

    // A flash that goes through, and how many bytes the adapter had sent by
    // the time it was asked into its boot loader, and by the time it was
    // asked for its number again after the write.
    const Result flashed = RunCli({"--sim", "firmware", "flash-adapter", container});
    ASSERT_EQ(flashed.code, 0) << flashed.err;
    int read = 0;
    int beforeBootLoader = -1;
    int beforeReopen = -1;
    // Sums the bytes coming from the device in log order. The running total is taken at the first
    // outgoing {0x01, 0xFA} frame, and then at the first {0x01, 0xF0} frame after that one.
    for (const sim::LogEntry& e : sim::TheBus().Log(0)) {
        if (e.direction == sim::Direction::FromDevice) {
            read += static_cast<int>(e.bytes.size());
        } else if (beforeBootLoader < 0 && e.bytes == std::vector<uint8_t>{0x01, 0xFA}) {
            beforeBootLoader = read;
        } else if (beforeBootLoader >= 0 && beforeReopen < 0 &&
                   e.bytes == std::vector<uint8_t>{0x01, 0xF0}) {
            beforeReopen = read;
        }
    }
    // Both points must be found and in this order, or the unplug cases below would not stop the
    // flash at separate steps.
    ASSERT_GT(beforeBootLoader, 0);
    ASSERT_GT(beforeReopen, beforeBootLoader);

    const auto unplugAfter = [](int bytes) {
        // Builds a prepare callback that unplugs adapter 0 once it has sent that many bytes.
        return [bytes](Worker&) { sim::TheBus().UnplugAfterBytes(0, bytes); };
    };
    // The command checked the container before it opened the adapter; the
    // worker's own check finds it spoilt.
    const auto spoilContainer = [&](Worker&) { EncryptedContainer(spoilt, "vizmo.tau"); };
    // Without --force, the worker's refusal is shown as it stands; with --force it is wrapped as a
    // flash failure. Both end with code 5.
    const std::string refusal = "Adapter firmware not checked: " + named +
                                " cannot be verified: record 7 fails its check byte (wrong pass "
                                "phrase or damaged file)";
    const struct {
        const char* name;
        std::function<void(Worker&)> prepare;
        bool force;
        int code;
        std::string err;
    } adapterCases[] = {
        {"the boot loader never reached", unplugAfter(beforeBootLoader), false, 5,
         "vizmo-cli: the adapter flash failed: Flash JRN error\n"},
        {"the adapter gone after the write", unplugAfter(beforeReopen), false, 5,
         "vizmo-cli: the adapter flash failed: Flash JRN error\n"},
        {"refused by the worker's check", spoilContainer, false, 5, "vizmo-cli: " + refusal + "\n"},
        {"refused by the worker's check, forced", spoilContainer, true, 5,
         "vizmo-cli: the adapter flash failed: " + refusal + "\n"},
    };
    for (const auto& c : adapterCases) {
        SCOPED_TRACE(c.name);
        // Each case first rebuilds the good vizmo.tau, because spoilContainer overwrites that same
        // file.
        MakeContainer(both);
        std::vector<std::string> args = {"--sim", "firmware", "flash-adapter", container};
        if (c.force) args.push_back("--force");
        const Result r = RunCli(args, c.prepare);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(Has(r.out, "went OK")) << r.out;
        // After every failed case, the adapter still runs 37.
        WithAdapter([](sim::Adapter& a) { EXPECT_EQ(a.Config().firmware, 37); });
    }

    // A logger file spoilt after the command checked it: the flash refuses
    // it, and what is shown is what was said after the flash was announced.
    WriteFile(folder_ / "any-firmware.sim", "scenario=soil4\nlogger-fw=1.89\n");
    const struct {
        const char* name;
        std::string sim;
        bool force;
        std::string after;  // what the worker's rule adds to the link's text
    } loggerCases[] = {
        {"the worker's rule", "--sim=" + (folder_ / "any-firmware.sim").string(), false,
         "; Flash QLT error"},
        {"forced", "--sim", true, ""},
    };
    for (const auto& c : loggerCases) {
        SCOPED_TRACE(c.name);
        const std::string file = LoggerFirmware("TUPO*54.02.60;");
        // Rewrites QLT.txt with the end record as its first line, so by the time the worker reads
        // the file it has no valid header.
        const auto spoilFile = [&](Worker&) { LoggerFirmware(":00000001FF"); };
        std::vector<std::string> args = {c.sim, "firmware", "flash-logger", file};
        if (c.force) args.push_back("--force");
        const Result r = RunCli(args, spoilFile);
        EXPECT_EQ(r.code, 5) << r.err;
        // Both cases refuse with the same header message; only the worker's-rule case appends ";
        // Flash QLT error".
        EXPECT_EQ(r.err, "vizmo-cli: Logger firmware not flashed: Logger firmware file " + file +
                             " has no valid header line (TUP*hh.MM.mm)" + c.after + "\n");
        // Nothing was installed on the logger.
        WithLogger([](sim::Logger& l) { EXPECT_EQ(sim::FirmwareWriteOf(l)->Installed(), 0); });
    }
}

}  // namespace
}  // namespace vizmo::cli
