/*
 * Loads built-in scenarios, scenario text and scenario files into the shared simulated bus, then
 * talks raw bytes to the devices through RawPort to check what each adapter and logger answers.
 * AskText strips a one-frame logger answer to its text, and ClockSkew turns a clock answer into
 * seconds off the computer's UTC clock. The last test drives the same bus through RunControl
 * commands: plugging, unplugging, attaching and detaching loggers, and faults. Each test loads its
 * own scenario, and the fixture resets the bus after every test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/DateTime.h"
#include "sim/Control.h"
#include "sim/Scenario.h"
#include "tests/SimHarness.h"

namespace vizmo::sim {
namespace {

using namespace std::chrono_literals;
using testing::B;
using testing::Bytes;
using testing::LoggerFrame;
using testing::RawPort;

// The reply text of a one-frame answer: the bytes between "@" and CR.
std::string AskText(RawPort& port, const std::string& command) {
    // The frame carries the command text with its count byte and CR, built by LoggerFrame.
    EXPECT_EQ(port.Send(LoggerFrame(command)), d2xx::kOk);
    // A generous limit: collecting stops at the answer's end anyway, and a
    // loaded machine must not turn a late answer into a failure.
    const Bytes answer = port.Collect(std::chrono::milliseconds(2000));
    // A well-formed answer is '@', the text, CR and a closing 0x00, so fewer than 3 bytes cannot
    // hold one; any other shape gives a marker string that no expected answer equals, which the
    // fault check below relies on.
    if (answer.size() < 3 || answer.front() != '@' || answer.back() != 0x00 ||
        answer[answer.size() - 2] != 0x0D)
        return "<bad frame>";
    // Drops the leading '@' and the trailing CR and 0x00: "@L=01\r\0" gives "L=01".
    return std::string(answer.begin() + 1, answer.end() - 2);
}

// Gives every test here the bus reset below.
class SimScenarioTest : public ::testing::Test {
  protected:
    // Every test uses the bus that TheBus() returns, so the reset keeps one test's devices,
    // loggers and faults out of the next.
    void TearDown() override { TheBus().Reset(); }
};

// Each built-in scenario lists the expected number of devices, and where the first device is an
// adapter, the adapter answers the query with that scenario's platform code.
TEST_F(SimScenarioTest, BuiltInsLoadWithTheirDevices) {
    struct Case {
        const char* name;
        int listed;
        int platformCode;  // of the first adapter; -1 when the first device is none
    } cases[] = {
        {"soil4", 1, 0x55},         {"two-adapters", 2, 0x55}, {"no-adapter", 1, -1},
        {"empty", 0, -1},           {"no-logger", 1, 0x33},    {"cable-and-adapter", 2, -1},
        {"silent-logger", 1, 0x55},
    };
    for (const Case& c : cases) {
        // An empty string means the load worked; otherwise the string is the error text.
        ASSERT_EQ(LoadScenario(TheBus(), c.name), "") << c.name;
        EXPECT_EQ(TheBus().ListedCount(), c.listed) << c.name;
        // A scenario whose first device is not an adapter, or that has no devices, gets no adapter
        // query.
        if (c.platformCode < 0) continue;
        // Index 0 by default: the first listed device.
        RawPort port;
        ASSERT_EQ(port.Send(B({0x01, 0xC0})), d2xx::kOk);
        // Collect stops as soon as the answer is in; the long bound is for a
        // loaded machine.
        EXPECT_EQ(port.Collect(std::chrono::seconds(2)), B({c.platformCode})) << c.name;
    }
    // Every name the simulator offers must load, not only the ones in the table.
    for (const std::string& name : BuiltInScenarioNames())
        EXPECT_EQ(LoadScenario(TheBus(), name), "") << name;
}

// What each logger kind says about itself, in the shapes the program reads.
TEST_F(SimScenarioTest, EveryLoggerKindAnswersInItsOwnShape) {
    struct Case {
        const char* scenario;
        const char* identity;
        const char* values;
        const char* h;
        const char* led;
    } cases[] = {
        {"soil3", "QLT3 ^0A%02.47&12#93001234*.", "Q=0ABC;0190;0188;0180;01", "H=0ABC", "L=01"},
        {"soil4", "QLT4 ^1A%02.51&54#94123456*.", "Q=0ABC;0190;0188;0180;01", "H=0ABC", "L=01"},
        {"temp-only", "QLTT ^0C%02.20&55#95000123*.", "Q=0001;0ADC;0010;0190;01", "H=0000/0000",
         "."},
        // Converter count 0A57: "0A" leads the first field, "57" the third,
        // and the "7" is repeated as the check digit.
        {"dendrometer", "QLTA ^0D%02.20&56#96000456*.", "Q=0A73;0ADC;5730;0190;01", "H=0000/0A57",
         "."},
        {"nbiot", "QLT97 ^02%03.10&60#97000789*.", "Q=0ABC;0190;0188;0180;01", "H=0ABC", "L=01"},
    };
    // Each kind answers four commands: " " for the identity, Q, H and L; the temperature-only and
    // dendrometer kinds answer "." to L.
    for (const Case& c : cases) {
        ASSERT_EQ(LoadScenario(TheBus(), c.scenario), "");
        RawPort port;
        EXPECT_EQ(AskText(port, " "), c.identity) << c.scenario;
        EXPECT_EQ(AskText(port, "Q"), c.values) << c.scenario;
        EXPECT_EQ(AskText(port, "H"), c.h) << c.scenario;
        EXPECT_EQ(AskText(port, "L"), c.led) << c.scenario;
    }
    // The NbIot logger also keeps a setting under "97": a write is echoed, and a later read
    // returns the written text.
    ASSERT_EQ(LoadScenario(TheBus(), "nbiot"), "");
    RawPort port;
    EXPECT_EQ(AskText(port, "97"), "97=P01E240301F241231");
    EXPECT_EQ(AskText(port, "97=P01E240401F250101S"), "97=P01E240401F250101S");
    EXPECT_EQ(AskText(port, "97"), "97=P01E240401F250101S");
}

// Seconds between the logger's clock answer and the computer's UTC clock.
double ClockSkew(const std::string& answer, int& zone) {
    // All eight fields must be read; otherwise a huge skew is returned, so the EXPECT_NEAR checks
    // fail plainly.
    int y, mo, d, h, mi, s;
    char sign;
    if (std::sscanf(answer.c_str(), "C=%4d/%2d/%2d,%2d:%2d:%2d%c%2d", &y, &mo, &d, &h, &mi, &s,
                    &sign, &zone) != 8)
        return 1e9;
    // The zone is read as a plain number after its own sign character, so a '-' is applied here:
    // "-08" gives -8.
    if (sign == '-') zone = -zone;
    // The date-time values count days, so the difference times 86400 is in seconds: a clock an
    // hour behind gives -1/24 day, which is -3600.
    return (EncodeDateTime(y, mo, d, h, mi, s) - NowUTC()) * 86400.0;
}

TEST_F(SimScenarioTest, ClockRunsAtItsOffsetAndCanBeSet) {
    // An empty adapter name still adds an adapter; the logger's clock runs an hour behind UTC and
    // reports zone -8.
    ASSERT_EQ(LoadScenarioText(TheBus(), "adapter=\nlogger=soil4\nclock-offset-s=-3600\nzone=-8\n"),
              "");
    RawPort port;
    int zone = 0;
    // The 2-second tolerance covers the time between the logger's answer and the NowUTC reading.
    EXPECT_NEAR(ClockSkew(AskText(port, "C"), zone), -3600, 2);
    EXPECT_EQ(zone, -8);

    const DateTimeParts now = DecodeDateTime(NowUTC() + 1.0);  // a day ahead
    char command[40];
    std::snprintf(command, sizeof command, "C=%04d/%02d/%02d,%02d:%02d:%02d+04", now.year,
                  now.month, now.day, now.hour, now.minute, now.second);
    // Setting the clock answers with the new clock, so the reply already shows the new skew and
    // the zone +04.
    EXPECT_NEAR(ClockSkew(AskText(port, command), zone), 86400, 2);
    EXPECT_EQ(zone, 4);
    // The new offset stays for later reads.
    EXPECT_NEAR(ClockSkew(AskText(port, "C"), zone), 86400, 2);
    // A day that does not exist in its month is refused with ".".
    EXPECT_EQ(AskText(port, "C=2024/02/30,10:20:30+04"), ".") << "no such date";
}

// A scenario file with a cable and an adapter, each configured line by line, and a list of bad
// scenario texts with the error each must give.
TEST_F(SimScenarioTest, ScenarioFileSetsEveryPartAndReportsBadLines) {
    // The process id keeps concurrent test processes from writing the same file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("vizmo_sim_scenario_" + std::to_string(getpid()) + ".txt");
    {
        // The inner scope closes the stream, so the file is complete before it is loaded.
        std::ofstream out(path);
        out << "# a cable first, then our adapter\n"
               "device=USB Serial Converter\n"
               "serial=FTCABLE\n"
               "adapter=Pedok JRN USB adapter\n"
               "serial=PDKTEST\n"
               "number=0A0B0C0D\n"
               "fw=36\n"
               "latency-ms=0\n"
               "logger=soil4\n"
               "logger-serial=94000042\n"
               "logger-fw=1.29\n"
               "logger-blocked=1\n"
               "values=0100;0200;0300;0400;02\n"
               "end-pointer=$01A2F8\n"
               "fault=doubled-end command=W\n";
    }
    ASSERT_EQ(LoadScenario(TheBus(), path.string()), "");
    std::filesystem::remove(path);
    // The cable and the adapter are both listed.
    ASSERT_EQ(TheBus().ListedCount(), 2);
    // Device 1 is the adapter, because the cable comes first in the file.
    RawPort port(1);
    ASSERT_EQ(port.Send(B({0x01, 0xF0})), d2xx::kOk);
    // The answer is 0x00 followed by the bytes of number=0A0B0C0D.
    EXPECT_EQ(port.Collect(), B({0x00, 0x0A, 0x0B, 0x0C, 0x0D}));
    ASSERT_EQ(port.Send(B({0x01, 0xF1})), d2xx::kOk);
    // The last byte is the fw=36 of the file.
    EXPECT_EQ(port.Collect(), B({0x00, 209, 36}));
    // Compared with the built-in soil4 identity, the serial and firmware come from the file, and
    // the closing "!" instead of "." goes with logger-blocked=1.
    EXPECT_EQ(AskText(port, " "), "QLT4 ^1A%01.29&54#94000042*!");
    EXPECT_EQ(AskText(port, "Q"), "Q=0100;0200;0300;0400;02");
    EXPECT_EQ(AskText(port, "P"), "P=$01A2F8");
    // doubled-end for W spoils that answer's frame, so AskText gives its marker.
    EXPECT_EQ(AskText(port, "W"), "<bad frame>") << "the scenario's fault";

    // Line numbers in the errors count from 1, and each error names the first offending line.
    struct Bad {
        const char* text;
        const char* error;
    } bad[] = {
        {"logger=soil4\n", "line 1: adapter= or device= must come first"},
        {"adapter=\nmode=01\n", "line 2: mode needs a logger (logger=... first)"},
        {"adapter=\nlogger=soil9\n", "line 2: bad value for logger: 'soil9'"},
        {"device=cable\nlogger=soil4\n", "line 2: logger applies to adapters only"},
        {"adapter=\nfault=noise\n", "line 2: bad value for fault: 'noise'"},
        {"adapter=\ncolour=red\n", "line 2: unknown key: colour"},
    };
    for (const Bad& b : bad) EXPECT_EQ(LoadScenarioText(TheBus(), b.text), b.error) << b.text;
    EXPECT_NE(LoadScenario(TheBus(), "no-such-scenario"), "");
}

TEST_F(SimScenarioTest, ControlCommandsSteerTheBus) {
    ASSERT_EQ(RunControl(TheBus(), "scenario cable-and-adapter"), "");
    EXPECT_EQ(TheBus().ListedCount(), 2);
    // Without an index, unplug removes device 1, the adapter.
    EXPECT_EQ(RunControl(TheBus(), "unplug"), "") << "the first adapter, device 1";
    EXPECT_FALSE(TheBus().IsPlugged(1));
    // An unplugged device is no longer listed, so unplugging the cable as well leaves none.
    EXPECT_EQ(RunControl(TheBus(), "unplug 0"), "");
    EXPECT_EQ(TheBus().ListedCount(), 0);
    EXPECT_EQ(RunControl(TheBus(), "plug 1"), "");
    EXPECT_EQ(RunControl(TheBus(), "set latency-ms=0"), "");
    // The dendrometer logger goes onto the adapter that was plugged back in, with no latency.
    EXPECT_EQ(RunControl(TheBus(), "attach dendrometer"), "");
    // The one-time fault spoils only the first "#": that answer is the single byte 0xFE, and the
    // next "#" gets the dendrometer's serial.
    EXPECT_EQ(RunControl(TheBus(), "fault 1 logger-timeout once command=#"), "");
    RawPort port;
    ASSERT_EQ(port.Send(LoggerFrame("#")), d2xx::kOk);
    EXPECT_EQ(port.Collect(), B({0xFE}));
    EXPECT_EQ(AskText(port, "#"), "#=96000456");
    // After the detach, the adapter answers the platform query with 0x33, the same code as the
    // no-logger scenario in the first test.
    EXPECT_EQ(RunControl(TheBus(), "detach"), "");
    ASSERT_EQ(port.Send(B({0x01, 0xC0})), d2xx::kOk);
    EXPECT_EQ(port.Collect(), B({0x33}));
    // After this, the port's next driver call fails with an I/O error.
    EXPECT_EQ(RunControl(TheBus(), "unplug-after-calls 1 0"), "");
    d2xx::Dword n;
    EXPECT_EQ(port.api().GetQueueStatus(port.handle(), &n), d2xx::kIoError);

    // Unknown commands, devices that do not exist and unknown fault names each return an error
    // text.
    EXPECT_NE(RunControl(TheBus(), "jump 1"), "");
    EXPECT_NE(RunControl(TheBus(), "plug 7"), "");
    EXPECT_NE(RunControl(TheBus(), "fault 1 noise"), "");
}

}  // namespace
}  // namespace vizmo::sim
