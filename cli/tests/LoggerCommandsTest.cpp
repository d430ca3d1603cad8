// The settings commands (set-clock, set-mode, set-led, set-bookmark) and
// watch, in process against the built-in simulator: what they change in the
// simulated logger, what they leave alone, and how they end.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Configuration.h"
#include "base/DateTime.h"
#include "cli/Commands.h"
#include "cli/tests/CliTestSupport.h"
#include "protocol/MeasuringMode.h"
#include "sim/Bus.h"
#include "sim/Scenario.h"
#include "testsupport/TempFolder.h"
#include "worker/Worker.h"

namespace vizmo::cli {
namespace {

using test_support::Has;
using test_support::Result;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vizmo::testing::TempFolder;
using vizmo::testing::WriteFile;

// The computer's zone the tests' worker sees: UTC+2 (bias in minutes to add
// to local time for UTC).
constexpr int kComputerBias = -120;

// The line that starts with `label`; empty when there is none.
std::string Line(const std::string& text, const std::string& label) {
    // Scanning stops at the first match, so a later line with the same start is never returned,
    // and getline has already dropped the newline.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(label)) return line;
    return {};
}

// The clock difference a clock line tells, in seconds (negative: behind).
int SecondsOff(const std::string& line) {
    // A clock line saying "in step with" counts as no difference, without looking for a number.
    if (Has(line, "in step with")) return 0;
    // The number is the word just before " s ". For "... 100 s behind", at is the index of that "
    // s ".
    const std::size_t at = line.find(" s ");
    EXPECT_NE(at, std::string::npos) << line;
    // When no " s " is found, the EXPECT records the failure, and 9999 also fails every bound the
    // callers check.
    if (at == std::string::npos) return 9999;
    // rfind from the character before " s " finds the space before the number, and +1 steps past
    // it. If there is no space, npos + 1 wraps to 0 and the number is read from the line's start.
    const std::size_t from = line.rfind(' ', at - 1) + 1;
    // std::stoi throws if the word is not a number.
    const int seconds = std::stoi(line.substr(from, at - from));
    // Only a line saying " s behind" gives a negative result. For example, "100 s behind" gives
    // -100, and any other wording gives a positive count.
    return Has(line, " s behind") ? -seconds : seconds;
}

// What the simulated logger keeps of the settings, and the commands it heard
// that change a setting or read the memory.
struct LoggerState {
    // Seconds the simulated clock is off, read from the logger's config. It is negative when
    // behind, as the scenarios' clock-offset-s=-100 shows.
    double clockOffset = 0;
    // Zone in quarter hours, so +2 h is 8 and -3 h is -12.
    int zone = 0;
    int mode = 0;
    bool led = false;
    uint32_t bookmark = 0;
    uint32_t endPointer = 0;
    uint32_t readPointer = 0;
    bool readFromBookmark = false;
    // Only the keys in kTold, each kept once, so a command sent twice looks the same as one sent
    // once.
    std::set<std::string> heard;
};

// Reads adapter 0 of the shared simulated bus through WithAdapter, and the EXPECT_TRUE records a
// failure when that call returns false.
LoggerState StateOfLogger() {
    // Other keys the logger heard, such as identity or value reads, are dropped, so a test's set
    // comparison sees only these.
    static const std::set<std::string> kTold = {"C=", "M=", "L=", "B=", "S=", "D", "E", "F"};
    LoggerState s;
    EXPECT_TRUE(sim::TheBus().WithAdapter(0, [&](sim::Adapter& a) {
        const sim::Logger* l = a.GetLogger();
        // An ASSERT inside the lambda returns only from the lambda. With no logger attached, the
        // state stays at its defaults while the failure is recorded.
        ASSERT_NE(l, nullptr);
        s.clockOffset = l->Config().clockOffsetSeconds;
        s.zone = l->Config().zoneQuarters;
        s.mode = l->Config().mode;
        s.led = l->Config().led;
        s.bookmark = l->Memory().bookmark;
        s.endPointer = l->Memory().endPointer;
        s.readPointer = l->Memory().readPointer;
        s.readFromBookmark = l->Memory().readFromBookmark;
        // Heard holds whole command texts. KeyOf reduces each one to its key before kTold filters
        // it.
        for (const std::string& h : l->Heard())
            if (kTold.contains(sim::Logger::KeyOf(h))) s.heard.insert(sim::Logger::KeyOf(h));
    }));
    return s;
}

// Runs the command line in process through DeviceCliFixture, which supplies folder_, with the
// worker set up for quick, repeatable runs.
class LoggerCommandsTest : public test_support::DeviceCliFixture {
  protected:
    // The worker's pauses shortened, and the computer's zone fixed.
    Result RunCli(const std::vector<std::string>& args) {
        // The callback gets the Worker before the command runs, so the pacing and clock source
        // below are in place for the whole run.
        return DeviceCliFixture::RunCli(args, [](Worker& thr) {
            WorkerPacing p;
            // Every pause is cut to one or two milliseconds, which keeps each run, and the many
            // cases per test, quick.
            p.waitForAdapter = p.identityRetry = p.singleIdentityRetry = 2ms;
            p.valuesSettle = p.clockMismatch = p.sessionEnd = p.escapeEnd = 1ms;
            p.serialPoll = p.idlePass = 2ms;
            thr.SetPacing(p);
            // The clock source gives the real UTC time but a fixed bias of -120 minutes. The zone
            // the commands compute is therefore +2 h on any machine.
            thr.SetClockSource([] { return NowUTC(); }, [] { return kComputerBias; });
        });
    }
};

TEST_F(LoggerCommandsTest, EachSettingCommandChangesItsSettingAndNothingElse) {
    // The logger's clock is 100 s behind, so only set-clock may move it.
    const fs::path scenario = folder_ / "late.txt";
    // The soil4 scenario with its clock 100 s behind. The ini below asks for changes that no
    // single setting command may carry out.
    WriteFile(scenario, "scenario=soil4\nclock-offset-s=-100\n");
    // Settings that would change the logger in a session of the loop.
    WriteFile(folder_ / "vizmo.ini",
              "[OPTIONS]\r\nCHANGEMODE=1\r\nMODE=5\r\nLedDiodeOff=1\r\nSetTimeSetup=1\r\n"
              "CreateBookMark=1\r\n");

    // args follow --sim=<scenario>. sent is the exact set of heard keys expected. change edits the
    // expected state. Each shown text must appear in the output.
    struct Case {
        std::vector<std::string> args;
        // What the command must have sent: none when the logger already had it.
        std::set<std::string> sent;
        std::function<void(LoggerState&)> change;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {{"set-clock"},
         {"C="},
         [](LoggerState& s) {
             // The zone follows the computer's bias: -(-120) / 60 * 4 = 8 quarters, shown as "zone
             // +2 h".
             s.clockOffset = 0;
             s.zone = -kComputerBias / 60 * 4;
         },
         {"Clock before", "zone +1 h", "Clock after", "zone +2 h"}},
        {{"set-clock", "--zone", "-3"},
         {"C="},
         [](LoggerState& s) {
             s.clockOffset = 0;
             // --zone -3 gives -3 * 4 = -12 quarters.
             s.zone = -12;
         },
         {"zone -3 h"}},
        {{"set-mode", "smart"},
         {"M="},
         [](LoggerState& s) { s.mode = kModeSmart; },
         {"Mode         Basic -> Smart"}},
        {{"set-mode", "Basic", "--off"},
         {"M="},
         [](LoggerState& s) { s.mode = kModeBasic | kModeOffBit; },
         {"Basic -> Off Basic"}},
        {{"set-mode", "Vadlec"},
         {"M="},
         [](LoggerState& s) { s.mode = kModeVadlec; },
         {"Basic -> Vadlec"}},
        {{"set-mode", "basic"}, {}, [](LoggerState&) {}, {"Basic (already so)"}},
        {{"set-led", "off"}, {"L="}, [](LoggerState& s) { s.led = false; }, {"on -> off"}},
        {{"set-led", "on"}, {}, [](LoggerState&) {}, {"on (already so)"}},
        {{"set-bookmark"},
         {"B="},
         [](LoggerState& s) { s.bookmark = s.endPointer; },
         {"Bookmark     $0025E8"}},
    };
    // Each case is named by its arguments in the trace, so a failure tells which command it came
    // from.
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        // Reloading the scenario before each case resets the simulated logger. Every case then
        // starts from the same clock, mode, LED and memory, and with nothing heard.
        ASSERT_EQ(sim::LoadScenario(sim::TheBus(), scenario.string()), "");
        // The expected state is read before the run and then edited by the case. Any setting the
        // case does not name must come out unchanged.
        LoggerState expected = StateOfLogger();
        c.change(expected);
        std::vector<std::string> args = {"--sim=" + scenario.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());

        const Result r = RunCli(args);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        // Every successful setting command prints the logger's identity line.
        EXPECT_TRUE(Has(r.out, "Logger       94123456  QLT4")) << r.out;
        for (const std::string& part : c.shown) EXPECT_TRUE(Has(r.out, part)) << r.out;

        const LoggerState after = StateOfLogger();
        // The clock is set and read in whole seconds while time passes during the run, so 1.5 s is
        // allowed.
        EXPECT_NEAR(after.clockOffset, expected.clockOffset, 1.5);
        EXPECT_EQ(after.zone, expected.zone);
        EXPECT_EQ(after.mode, expected.mode);
        EXPECT_EQ(after.led, expected.led);
        EXPECT_EQ(after.bookmark, expected.bookmark);
        EXPECT_EQ(after.endPointer, expected.endPointer);
        EXPECT_EQ(after.readPointer, expected.readPointer);
        EXPECT_EQ(after.readFromBookmark, expected.readFromBookmark);
        // No other setting command, and no memory read.
        EXPECT_EQ(after.heard, c.sent);
    }
}

TEST_F(LoggerCommandsTest, SetClockTellsTheDifferenceBeforeAndAfter) {
    WriteFile(folder_ / "late.txt", "scenario=soil4\nclock-offset-s=-100\n");
    const Result r = RunCli({"--sim=" + (folder_ / "late.txt").string(), "set-clock"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The logger's clock reads whole seconds, so a second or two either way.
    EXPECT_NEAR(SecondsOff(Line(r.out, "Clock before")), -100, 2) << r.out;
    // After the setting, the clock may be at most 2 s behind and never ahead.
    const int after = SecondsOff(Line(r.out, "Clock after"));
    EXPECT_LE(after, 0) << r.out;
    EXPECT_GE(after, -2) << r.out;
}

// Each case checks the exit code, a text in the error output, and that nothing was reported as
// done.
TEST_F(LoggerCommandsTest, ExitCodesTellTheFailuresApart) {
    struct Case {
        const char* scenario;  // a scenario file's text; null: none
        std::vector<std::string> args;
        int code;
        const char* said;
    };
    const Case cases[] = {
        // Wrong usage.
        {nullptr, {"--sim", "set-led", "dim"}, kExitUsage, "takes on or off, not 'dim'"},
        {nullptr, {"--sim", "set-led"}, kExitUsage, "needs on or off"},
        {nullptr, {"--sim", "set-clock", "--zone", "15"}, kExitUsage, "from -12 to 14"},
        {nullptr, {"--sim", "set-clock", "--zone=-13"}, kExitUsage, "from -12 to 14"},
        {nullptr, {"--sim", "set-mode"}, kExitUsage, "needs a mode name"},
        {nullptr,
         {"--sim", "set-mode", "Sunny"},
         kExitUsage,
         "the modes are Hourly, Basic, Meteo, Smart, Intensive, Experiment, Vadlec"},
        {nullptr, {"--sim", "set-mode", "Vadlec", "--off"}, kExitUsage, "--off"},
        {nullptr, {"--sim", "set-bookmark", "now"}, kExitUsage, "takes no argument 'now'"},
        {nullptr, {"--sim", "--com", "3", "set-led", "on"}, kExitUsage, "cannot be used together"},
        {nullptr, {"--sim=no-such-scenario", "set-led", "on"}, kExitUsage, "no-such-scenario"},
        // No adapter, no logger.
        {nullptr, {"--sim=empty", "set-led", "on"}, kExitNoAdapter, "no adapter started"},
        {nullptr,
         {"--sim=no-logger", "set-bookmark", "--wait", "1"},
         kExitNoLogger,
         "no logger answered within 1 s"},
        // The logger or the adapter does not take it.
        {"scenario=soil4\nfault=logger-timeout command=C=\n",
         {"set-clock"},
         kExitDevice,
         "Setting the logger's clock failed"},
        {"scenario=soil4\nfault=logger-timeout command=M=\n",
         {"set-mode", "Meteo"},
         kExitDevice,
         "Setting the measuring mode failed (mode $02)"},
        {"scenario=soil4\nfault=logger-timeout command=L=\n",
         {"set-led", "off"},
         kExitDevice,
         "Setting the LED failed"},
        {"scenario=soil4\nfault=logger-timeout command=B=\n",
         {"set-bookmark"},
         kExitDevice,
         "Cannot set bookmark to address: $0025E8"},
        {nullptr, {"--sim=temp-only", "set-led", "on"}, kExitDevice, "has no LED"},
        // The session loop skips the mode and LED steps of NB-IoT loggers.
        {nullptr, {"--sim=nbiot", "set-led", "off"}, kExitDevice, "has no LED"},
        {nullptr,
         {"--sim=nbiot", "set-mode", "Meteo"},
         kExitDevice,
         "(NB-IoT logger) ended without setting the mode"},
        {"scenario=soil4\nfault=doubled-end command=D\n",
         {"download"},
         kExitDevice,
         "was not read: Please flash JRN adapter !"},
        {nullptr, {"--sim=old-adapter", "info"}, kExitDevice, "firmware $24 is too old"},
        // Done.
        {nullptr, {"--sim", "set-led", "off"}, kExitOk, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // A case with scenario text writes it to faulty.txt and puts --sim=<path> before the
        // command. The other cases carry their own --sim, bare or naming a built-in scenario.
        if (c.scenario) {
            WriteFile(folder_ / "faulty.txt", c.scenario);
            args.insert(args.begin(), "--sim=" + (folder_ / "faulty.txt").string());
        }
        std::string name;
        for (const std::string& a : args) name += a + " ";
        SCOPED_TRACE(name);
        const Result r = RunCli(args);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_TRUE(Has(r.err, c.said)) << r.err;
        // Only a change that was made is reported as made.
        EXPECT_EQ(Has(r.out, "Logger       "), c.code == kExitOk) << r.out;
        // No case may report a data file, not even download with its doubled-end fault.
        EXPECT_FALSE(Has(r.out, "Data file")) << r.out;
    }
}

TEST_F(LoggerCommandsTest, WatchHandlesEachLoggerAsConfiguredUntilStopped) {
    // Mode change to the configured mode, and the LED switched off, for every logger that watch
    // handles.
    WriteFile(folder_ / "vizmo.ini", "[OPTIONS]\r\nCHANGEMODE=1\r\nMODE=3\r\nLedDiodeOff=1\r\n");
    const fs::path out = folder_ / "watched";
    // Counts the data_*.csv files in out. The error_code overload makes a folder that does not
    // exist yet count as zero instead of throwing.
    const auto dataFiles = [&] {
        int n = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(out, ec))
            n += entry.path().filename().string().starts_with("data_") &&
                 entry.path().extension() == ".csv";
        return n;
    };
    // Polls every 10 ms for up to 20 s, and reports whether at least n files exist.
    const auto waitForFiles = [&](int n) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (dataFiles() < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return dataFiles() >= n;
    };

    Result r;
    // watch runs until stopped, so it gets its own thread. r is written by that thread and read
    // only after join.
    std::thread run([&] { r = RunCli({"--out", out.string(), "--sim", "watch"}); });
    const bool firstSaved = waitForFiles(1);
    LoggerState first, second;
    bool secondSaved = false;
    // A second logger is attached only after the first one's file exists, so the two sessions
    // cannot overlap.
    if (firstSaved) {
        first = StateOfLogger();
        // A default soil logger that differs by its serial, so the second file name and identity
        // line can be told apart.
        sim::LoggerConfig next = sim::DefaultLoggerConfig(sim::LoggerModel::Soil4);
        next.serial = "94999999";
        sim::TheBus().AttachLogger(0, next);
        secondSaved = waitForFiles(2);
        if (secondSaved) second = StateOfLogger();
    }
    // A stop request; the command counts it only while it runs, which it
    // does until stopped.
    if (secondSaved) raise(SIGINT);
    run.join();
    ASSERT_TRUE(firstSaved) << r.out << r.err;
    ASSERT_TRUE(secondSaved) << r.out << r.err;
    EXPECT_EQ(r.code, kExitInterrupted) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "Interrupted.")) << r.err;

    // A line per logger and per data file.
    EXPECT_TRUE(Has(r.out, "Logger 94123456: QLT4, fourth-generation soil logger")) << r.out;
    EXPECT_TRUE(Has(r.out, "Logger 94999999: QLT4")) << r.out;
    std::vector<std::string> files;
    // Collects the text after each "Data file: " up to the line's end, where 11 is that label's
    // length. ++at moves the search past the match just found.
    for (std::size_t at = 0; (at = r.out.find("Data file: ", at)) != std::string::npos; ++at)
        files.push_back(r.out.substr(at + 11, r.out.find('\n', at) - at - 11));
    ASSERT_EQ(files.size(), 2u) << r.out;
    for (const std::string& line : files) {
        // The path is everything before the record count, and both files must hold 1200 records.
        const std::size_t records = line.rfind(" (1200 records)");
        ASSERT_NE(records, std::string::npos) << line;
        const fs::path file = line.substr(0, records);
        EXPECT_EQ(file.parent_path(), out);
        EXPECT_GT(fs::file_size(file), 0u) << file;
    }
    EXPECT_TRUE(Has(files[1], "94999999")) << files[1];

    // Each logger got the configured mode and LED, and was read.
    for (const LoggerState* s : {&first, &second}) {
        EXPECT_EQ(s->mode, kModeSmart);
        EXPECT_FALSE(s->led);
        EXPECT_TRUE(s->heard.contains("D"));
    }
}

}  // namespace
}  // namespace vizmo::cli
