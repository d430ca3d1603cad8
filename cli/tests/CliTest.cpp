/*
 * Checks how the command line is split into the config file, overrides, transport options and
 * command words, and which combinations ParseCommandLine rejects with UsageError. It also checks
 * what "config show", "version" and wrong usage print and return, run in process through
 * CliFixture with vizmo.ini in the test folder. One test starts the built program through a shell
 * to see that it finds vizmo.ini under VIZMO_HOME without writing it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/tests/CliTestSupport.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;

namespace vizmo::cli {
namespace {

using test_support::Has;
using test_support::Result;

using vizmo::testing::ReadFile;
using vizmo::testing::TempFolder;
using vizmo::testing::WriteFile;

// Runs the program's commands in process, with the configuration in a test
// folder and vizmo-cli's own file as the program whose version is read.
class CliTest : public test_support::CliFixture {
  protected:
};

// The line of "config show" for one setting.
std::string ShownLine(const std::string& output, const std::string& name) {
    // A setting's line is two spaces, its name and a space; the trailing space keeps a name from
    // matching a longer name that starts with it.
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("  " + name + " ")) return line;
    // No expected value is in this text, so the caller's expectation fails and prints it.
    return "(no line for " + name + ")";
}

TEST(CommandLineTest, OptionsMayStandAnywhereAndOverrideSettings) {
    // Options stand before and after the command word. "-999" is taken as the value of --tmp-nan,
    // not as an option; "--save-folder=x=y" splits at its first "="; and "--" makes "--literal" a
    // plain word.
    const CommandLine cl = ParseCommandLine({"--config", "a.ini", "config", "--tmp-nan", "-999",
                                             "show", "--save-folder=x=y", "--", "--literal"});
    ASSERT_TRUE(cl.configFile);
    EXPECT_EQ(*cl.configFile, "a.ini");
    EXPECT_EQ(cl.words, (std::vector<std::string>{"config", "show", "--literal"}));
    // --config is taken out separately, so only the two settings become overrides, in the order
    // given.
    ASSERT_EQ(cl.overrides.size(), 2u);
    EXPECT_EQ(cl.overrides[0].name, "tmp-nan");
    EXPECT_EQ(cl.overrides[0].value, "-999");
    EXPECT_EQ(cl.overrides[1].value, "x=y");
    EXPECT_TRUE(ParseCommandLine({"-h"}).help);
    EXPECT_TRUE(ParseCommandLine({"--version"}).version);

    // Rejected: an unknown long option, --config or --mode with no value after it, an unknown
    // short option, and a value for --help, which takes none.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--no-such"}, {"--config"}, {"--mode"}, {"-x"}, {"--help=1"}})
        EXPECT_THROW(ParseCommandLine(bad), UsageError) << bad.front();
}

TEST(CommandLineTest, TransportOptionsAndTheDataFolder) {
    const CommandLine cl =
        ParseCommandLine({"--com", "4", "--out", "data", "set-clock", "--zone", "-3", "--out=x"});
    EXPECT_EQ(cl.comPort, 4);
    EXPECT_FALSE(cl.d2xx);
    EXPECT_EQ(cl.outFolder, fs::path("data"));
    // After the command word, --out and negative numbers are the command's.
    EXPECT_EQ(cl.words, (std::vector<std::string>{"set-clock", "--zone", "-3", "--out=x"}));
    // --d2xx after the command word still sets the transport.
    EXPECT_TRUE(ParseCommandLine({"info", "--d2xx"}).d2xx);

    // Rejected: two transports in one command line, in any of the pairs shown, a negative or
    // absent port number, a value for --d2xx, and an empty --out.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--sim", "--port", "p"},
                                                {"--port", "p", "--com", "1"},
                                                {"--com", "1", "--d2xx"},
                                                {"--d2xx", "--sim=soil3"},
                                                {"--com", "-1"},
                                                {"--com"},
                                                {"--d2xx=1"},
                                                {"--out", ""}})
        EXPECT_THROW(ParseCommandLine(bad), UsageError) << bad.front() << " " << bad.back();
}

TEST_F(CliTest, TheTransportAndOutOptionsSetTheLinkAndTheSaveFolder) {
    // COMPORT=2 and SAVEFOLDER=data in the file. --d2xx shows the com port as -1, --com 5 replaces
    // it, and --out replaces the save folder with the given path minus its "x/.." step.
    WriteFile(folder_ / "vizmo.ini", "[OPTIONS]\r\nSAVEFOLDER=data\r\nCOMPORT=2\r\n");
    struct Case {
        std::vector<std::string> args;
        const char* comPort;
        std::string saveFolder;
    };
    for (const Case& c :
         {Case{{"config", "show"}, "= 2 ", "= \"data\""},
          Case{{"--d2xx", "config", "show"}, "= -1 ", "= \"data\""},
          Case{{"--com", "5", "--out", (folder_ / "x" / ".." / "y").string(), "config", "show"},
               "= 5 ",
               "= \"" + (folder_ / "y").string() + "\""}}) {
        const Result r = RunCli(c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(ShownLine(r.out, "com-port").find(c.comPort), std::string::npos) << r.out;
        EXPECT_NE(ShownLine(r.out, "save-folder").find(c.saveFolder), std::string::npos) << r.out;
    }
}

TEST_F(CliTest, ConfigShowPrintsTheFileAndTheEffectiveValues) {
    WriteFile(folder_ / "vizmo.ini",
              "[OPTIONS]\r\nSAVEFOLDER=data\r\nCOMPORT=0\r\nMICROSLOPE=steep\r\nMODE=2\r\n"
              "TimezoneFromIni=1\r\nExplicitTimeZone=-2\r\n[PRODUCTION]\r\nTMPNan=-999\r\n");
    const std::string before = ReadFile(folder_ / "vizmo.ini");
    // --mode smart overrides MODE=2 and shows as 3 (Smart); the log folder and the read settings
    // come only from the command line.
    const Result r = RunCli({"config", "show", "--mode", "smart", "--log-folder", "logs",
                             "--read-from", "date", "--read-date", "2023-05-06"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Configuration file: " + (folder_ / "vizmo.ini").string()),
              std::string::npos);
    // MICROSLOPE=steep cannot be read: a warning naming the key goes to the error stream, the run
    // still succeeds, and micro-slope shows 0.271690962990129.
    EXPECT_NE(r.err.find("MICROSLOPE"), std::string::npos) << r.err;

    struct Expect {
        const char* name;
        const char* shown;
        bool fromCommandLine;
    };
    // hum-nan is in no key of the file and shows -200; time-zone shows -2 because
    // TimezoneFromIni=1.
    for (const Expect& e :
         {Expect{"save-folder", "= \"data\"", false}, Expect{"log-folder", "= \"logs\"", true},
          Expect{"tmp-nan", "= -999", false}, Expect{"hum-nan", "= -200", false},
          Expect{"micro-slope", "= 0.271690962990129", false}, Expect{"mode", "= 3 (Smart)", true},
          Expect{"com-port", "= 0 (COM: 0)", false}, Expect{"time-zone", "= -2", false},
          Expect{"read-from", "= date", true}, Expect{"read-date", "= 2023-05-06", true}}) {
        const std::string line = ShownLine(r.out, e.name);
        EXPECT_NE(line.find(e.shown), std::string::npos) << line;
        EXPECT_EQ(line.find("(command line)") != std::string::npos, e.fromCommandLine) << line;
    }
    // Showing never writes the file.
    EXPECT_EQ(ReadFile(folder_ / "vizmo.ini"), before);
}

// The zone shown is the one a session would use; the keys are shown beside
// it when they could be read as another zone.
TEST_F(CliTest, ConfigShowGivesTheTimeZoneInForce) {
    struct Case {
        const char* keys;
        const char* shown;
    };
    // -255 counts as a zone never entered, so even with TimezoneFromIni=1 the computer's zone is
    // used. TimezoneFromIni=0 ignores a zone of 3. With no keys, the computer's zone is shown with
    // nothing beside it.
    for (const Case& c :
         {Case{"TimezoneFromIni=1\r\nExplicitTimeZone=-255\r\n",
               "= computer (TimezoneFromIni=1, ExplicitTimeZone=-255) "},
          Case{"TimezoneFromIni=0\r\nExplicitTimeZone=3\r\n",
               "= computer (TimezoneFromIni=0, ExplicitTimeZone=3) "},
          Case{"TimezoneFromIni=1\r\nExplicitTimeZone=0\r\n", "= 0 "}, Case{"", "= computer "}}) {
        WriteFile(folder_ / "vizmo.ini", std::string("[OPTIONS]\r\n") + c.keys);
        const Result r = RunCli({"config", "show"});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string line = ShownLine(r.out, "time-zone");
        EXPECT_NE(line.find(c.shown), std::string::npos) << c.keys << line;
        // Nothing beside a zone the keys say plainly.
        EXPECT_EQ(line.find('(') != std::string::npos,
                  std::string(c.shown).find('(') != std::string::npos)
            << line;
    }
}

TEST_F(CliTest, WrongUsageExitsWithTwoAndSaysWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each message names the faulty word: a mode number out of range, a port name where a number
    // belongs, "config" without "show", an unknown command, or an extra word after "version".
    for (const Case& c : {Case{{"config", "show", "--mode", "9"}, "--mode"},
                          Case{{"config", "show", "--com-port", "COM3"}, "--com-port"},
                          Case{{"config"}, "config show"}, Case{{"frobnicate"}, "frobnicate"},
                          Case{{"version", "extra"}, "extra"}}) {
        const Result r = RunCli(c.args);
        EXPECT_EQ(r.code, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(CliTest, VersionComesFromTheVersionBlock) {
    // Both the word and the option print the version read from vizmo-cli's own file, which the
    // fixture names as the program file.
    for (const char* arg : {"version", "--version"}) {
        const Result r = RunCli({arg});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, std::string("Vizmo ") + VIZMO_BUILD_VERSION + "\n");
    }
    WriteFile(folder_ / "plain", "nothing");
    std::ostringstream out, err;
    // The current environment with only the program file swapped for one with no version block:
    // exit 1, and the error names the file.
    RunEnvironment environment = RunEnvironment::Current();
    environment.programFile = folder_ / "plain";
    EXPECT_EQ(cli::Run({"version"}, out, err, environment), 1);
    EXPECT_NE(err.str().find("plain"), std::string::npos);
}

#ifndef _WIN32
// The real program: its configuration is vizmo.ini in VIZMO_HOME.
TEST_F(CliTest, TheProgramFindsItsConfigurationUnderVizmoHome) {
    // Single quotes keep each path one shell word; 2>&1 puts the error stream into what popen
    // reads.
    const std::string command = "VIZMO_HOME='" + folder_.path().string() + "' '" + VIZMO_CLI_FILE +
                                "' config show --tmp-nan -5 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        // Reads 4096 bytes at a time until fread returns 0 at end of output.
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            output.append(buffer.data(), n);
        // pclose gives the shell's exit status, 0 for a clean run.
        EXPECT_EQ(pclose(pipe), 0) << output;
    }
    EXPECT_NE(output.find("Configuration file: " + (folder_ / "vizmo.ini").string()),
              std::string::npos)
        << output;
    // The override on the command line reaches the effective value shown.
    EXPECT_NE(ShownLine(output, "tmp-nan").find("= -5"), std::string::npos) << output;
    // Showing the configuration does not create vizmo.ini.
    EXPECT_FALSE(fs::exists(folder_ / "vizmo.ini"));
}
#endif

}  // namespace
}  // namespace vizmo::cli
