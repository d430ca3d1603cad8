/*
 * Tests Configuration against a real INI file. It covers defaults without a file and how malformed
 * integers, booleans and floats fall back. It covers the blank button order and its "!SPACE" form,
 * the safe-mode rule across two sections, the history lists and firmware paths relative to the
 * program folder. It also covers names in any letter case, keeping unknown content, refused saves
 * that leave the old file, byte-exact saves and the field each key feeds. The fixture injects the
 * program folder, the regional separator and today. A last test checks the adapter link text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/Configuration.h"
#include "app/IniFile.h"
#include "base/Strings.h"
#include "testsupport/TempFolder.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#endif

namespace fs = std::filesystem;

namespace vizmo {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// Every test gets its own program folder and configuration file, a fixed day
// and a chosen regional decimal separator, so nothing depends on the machine.
class ConfigurationTest : public ::testing::Test {
  protected:
    // The program folder lies inside the test's temporary folder. ProgramPrefix appends '/' so
    // that expected paths join by plain concatenation, as in ProgramPrefix() + "fw/QLT3.txt".
    fs::path Program() const { return folder_ / "program"; }
    fs::path File() const { return folder_ / "vizmo.ini"; }
    std::string ProgramPrefix() const { return Program().string() + "/"; }

    // Today is captured by value. The default day makes the default ReadDate the first day of the
    // month before it, as the first test expects.
    ConfigurationEnvironment Environment(char separator = '.',
                                         DateTime today = EncodeDate(2024, 3, 15)) const {
        return ConfigurationEnvironment{Program(), separator, [today] { return today; }};
    }
    // Each call builds a new Configuration that reads the file afresh, so a Load after SaveIni
    // sees only what reached the disk.
    Configuration Load(char separator = '.') const {
        return Configuration(File(), Environment(separator));
    }
    void WriteIni(const std::string& text) const { WriteFile(File(), text); }
    // This goes through IniFile, so section and key match in any letter case, and an absent key
    // gives nullopt rather than an empty text.
    std::optional<std::string> Saved(std::string_view section, std::string_view key) const {
        return IniFile::Load(File()).Value(section, key);
    }

    // Each test gets a fresh folder, so files from one test never reach another.
    TempFolder folder_;
};

TEST_F(ConfigurationTest, NoFileGivesDefaultsAndSaveWritesTheSavedKeysInOrder) {
    Configuration ini = Load();
    // Loading without a file gives no warnings and, as the last check before saving shows, does
    // not create the file.
    EXPECT_TRUE(ini.LoadWarnings().empty());
    EXPECT_TRUE(ini.Atx.empty());
    EXPECT_TRUE(ini.Btx.empty());
    EXPECT_EQ(ini.ReadDate, EncodeDate(2024, 2, 1));
    EXPECT_EQ(ini.Mode, 1);
    EXPECT_TRUE(ini.ReadFromBookMark);
    EXPECT_FALSE(ini.SafeMode);
    EXPECT_EQ(ini.ComPort, -1);
    EXPECT_EQ(ini.ExplicitTimeZone, -255);
    EXPECT_EQ(ini.FEAD, 65535);
    EXPECT_EQ(ini.TmpNan, -200);
    // A missing float key reads its default through the 15-digit text form.
    EXPECT_EQ(ini.MicroSlope, 0.271690962990129);
    EXPECT_EQ(ini.TMax, 50.4);
    EXPECT_EQ(ini.DateTimeFormat, "yyyy.mm.dd hh:nn");
    EXPECT_EQ(ini.TimeFormat, "20yy'/'mm'/'dd,HH:MM:SS");
    EXPECT_EQ(ini.FileMask, "%TYP%_%SERIAL%_%DATE%_%ID%");
    // ASCII1's default is made absolute inside the program folder with '/', while LoggerFirmware
    // stays relative.
    EXPECT_EQ(ini.Ascii1, ProgramPrefix() + "fw/QLT3.txt");
    EXPECT_EQ(ini.LoggerFirmware, "fw/QLT.txt");
    EXPECT_EQ(ini.BaudRates.size(), 12u);
    EXPECT_EQ(ini.BaudRates.back(), "460800");
    // There are 20 buttons, so 21 throws. Button 1 is named MEZERA and has a single blank as its
    // order; an unnamed button takes its number as its name.
    EXPECT_EQ(ini.ButtonName(1), "MEZERA");
    EXPECT_EQ(ini.ButtonOrder(1), " ");
    EXPECT_EQ(ini.ButtonOrder(13), "M=01");
    EXPECT_EQ(ini.ButtonName(20), "20");
    EXPECT_THROW(ini.ButtonName(21), std::out_of_range);
    EXPECT_FALSE(fs::exists(File()));

    ini.SaveIni();
    // Five sections come in a fixed order, with a blank line after each but the last. ASCII1 comes
    // back relative to the program folder with '\' separators.
    std::vector<std::string> expected = {
        "[CALIBRATION]",
        "SHOWCALIB=0",
        "CALIBPLUS=0",
        "",
        "[OPTIONS]",
        "SETTIME=1",
        "SetTimeSetup=1",
        "SETMETEO=1",
        "READDATA=1",
        "SaveAverages=0",
        "AvgGraph=0",
        "ReadAll=1",
        "BOOKMARK=1",
        "CreateBookMark=1",
        "MODE=1",
        "SAVEFOLDER=",
        "ShowGraphAfterRead=1",
        "FLOATSEPARATOR=.",
        "CHECKUPDATE=0",
        "ReadFromDate=0",
        "BetaFeatures=1",
        "SafeMode=0",
        "EMODE=0",
        "DATETIMEFORMAT=yyyy.mm.dd hh:nn",
        "ReadDate=" + std::to_string(static_cast<int>(EncodeDate(2024, 2, 1))),
        "TimezoneFromIni=0",
        "ExplicitTimeZone=-255",
        "DownloadInterval=60",
        "REPAIRMODE=0",
        "FlashFirmware=1",
        "LedDiodeOff=0",
        "ExperimentVadlec=0",
        "TYPZARIZENI=1",
        "SHOWMICRO=1",
        "AutoSaveGraph=0",
        "PTCOUNT=200",
        "PTSLEEP=120",
        "PTW=500",
        "PTEMP=1",
        "BEATTOLO=0",
        "F97=0",
        "",
        "[ADAPTER]",
        "PORT=3",
        "BAUD=9600",
        "",
        "[FILES]",
        "TAU1=fw\\vizmo.tau",
        "ASCII1=fw\\QLT3.txt",
        "ASCII2=FWASCII_2.txt",
        "",
        "[BUTTONS]"};
    // These are the orders of buttons 1 to 13. Button 1's blank order is written as "!SPACE"
    // because IniFile trims a lone blank away. Buttons 14 to 20 get empty orders.
    const std::vector<std::string> orders = {"!SPACE", "S=$000000", "E", "D", "P", "G",   "H",
                                             "W",      "Q",         "C", "#", "M", "M=01"};
    // NAME and ORDER lines alternate per button, 40 lines in all.
    for (int i = 1; i <= 20; ++i) {
        expected.push_back("NAME" + std::to_string(i) + "=" +
                           (i == 1 ? "MEZERA" : std::to_string(i)));
        expected.push_back("ORDER" + std::to_string(i) + "=" + (i <= 13 ? orders[i - 1] : ""));
    }
    EXPECT_EQ(LoadTextLines(File()), expected);
    // Lines end in CR LF in the raw bytes, which the line comparison above does not see.
    EXPECT_NE(ReadFile(File()).find("[CALIBRATION]\r\nSHOWCALIB=0\r\n"), std::string::npos);

    // What was written reads back as the same settings.
    const Configuration again = Load();
    EXPECT_EQ(again.ReadDate, ini.ReadDate);
    EXPECT_EQ(again.Ascii1, ini.Ascii1);
    EXPECT_EQ(again.ButtonName(1), "MEZERA");
    // The "!SPACE" on disk reads back as the blank.
    EXPECT_EQ(again.ButtonOrder(1), " ");
}

TEST_F(ConfigurationTest, ReadDateDefaultsToTheFirstDayOfThePreviousMonth) {
    struct Case {
        DateTime today;
        DateTime expected;
    };
    // Each case steps back one month to its first day. From a January day the year falls back too,
    // a time late in the day is ignored, and the first of a month still goes a whole month back.
    for (const Case& c : {Case{EncodeDateTime(2024, 1, 10, 23, 59, 0), EncodeDate(2023, 12, 1)},
                          Case{EncodeDate(2024, 3, 31), EncodeDate(2024, 2, 1)},
                          Case{EncodeDate(2023, 12, 1), EncodeDate(2023, 11, 1)}}) {
        const Configuration ini(File(), Environment('.', c.today));
        EXPECT_EQ(ini.ReadDate, c.expected) << c.today;
    }
    // A stored ReadDate is taken as it is, whatever the day.
    WriteIni("[OPTIONS]\nReadDate=45000\n");
    EXPECT_EQ(Load().ReadDate, 45000);
}

TEST_F(ConfigurationTest, IntegerAndBooleanKeysFallBackToTheirDefaults) {
    struct Case {
        const char* line;
        std::function<double(const Configuration&)> field;
        double expected;
    };
    // MODE and ExplicitTimeZone are integers and the others booleans; fields are read as double so
    // one table holds both. Text and empty values give the default, and a leading '$' reads as
    // hexadecimal ("$10" is 16). -1 counts as true, and "1.0" is not an integer, so LedDiodeOff
    // keeps its false default.
    const Case cases[] = {
        {"MODE=abc", [](const Configuration& i) { return i.Mode; }, 1},
        {"MODE=", [](const Configuration& i) { return i.Mode; }, 1},
        {"MODE=$10", [](const Configuration& i) { return i.Mode; }, 16},
        {"ExplicitTimeZone=-2", [](const Configuration& i) { return i.ExplicitTimeZone; }, -2},
        {"SHOWMICRO=x", [](const Configuration& i) { return i.ShowMicro; }, 1},
        {"SHOWMICRO=0", [](const Configuration& i) { return i.ShowMicro; }, 0},
        {"BeatToLO=-1", [](const Configuration& i) { return i.BeatToLO; }, 1},
        {"LedDiodeOff=1.0", [](const Configuration& i) { return i.LedDiodeOff; }, 0},
    };
    for (const Case& c : cases) {
        // Each case overwrites the whole file, so no case sees another's key.
        WriteIni(std::string("[OPTIONS]\n") + c.line + "\n");
        EXPECT_EQ(c.field(Load()), c.expected) << c.line;
    }
}

TEST_F(ConfigurationTest, FloatsReadWithCommaOrPointWhateverTheLocale) {
    for (char regional : {'.', ','}) {
        // Comma, point and surrounding blanks all read as 5.2 under either regional separator,
        // with no warning.
        for (const char* text : {"5,2", "5.2", " 5.2 "}) {
            WriteIni(std::string("[PRODUCTION]\nTMIN=") + text + "\n");
            const Configuration ini = Load(regional);
            EXPECT_DOUBLE_EQ(ini.TMin, 5.2) << text << " with regional '" << regional << "'";
            EXPECT_TRUE(ini.LoadWarnings().empty());
        }
        // The default survives the trip through the regional text form.
        WriteIni("");
        EXPECT_DOUBLE_EQ(Load(regional).AvgTDev, 1.5);
    }
}

TEST_F(ConfigurationTest, AFloatThatIsNotANumberGivesTheDefaultAndIsReported) {
    // There is one bad float per section. The test expects TMAX's warning first and each warning
    // to name its key, the first also the offending text.
    WriteIni("[PRODUCTION]\nTMAX=warm\n[OPTIONS]\nMICROSLOPE=1.2.3\n");
    const Configuration ini = Load();
    EXPECT_EQ(ini.TMax, 50.4);
    EXPECT_EQ(ini.MicroSlope, 0.271690962990129);
    ASSERT_EQ(ini.LoadWarnings().size(), 2u);
    EXPECT_NE(ini.LoadWarnings()[0].find("TMAX"), std::string::npos) << ini.LoadWarnings()[0];
    EXPECT_NE(ini.LoadWarnings()[0].find("warm"), std::string::npos);
    EXPECT_NE(ini.LoadWarnings()[1].find("MICROSLOPE"), std::string::npos);
}

TEST_F(ConfigurationTest, ASpaceButtonRoundTripsAsTheStandIn) {
    // NAME1=Blank still reads as MEZERA, while NAME3 shows that other names are kept as written.
    WriteIni("[BUTTONS]\nNAME1=Blank\nORDER1=!SPACE\nORDER2=!SPACE \nNAME3=Three\n");
    Configuration ini = Load();
    EXPECT_EQ(ini.ButtonName(1), "MEZERA");
    EXPECT_EQ(ini.ButtonOrder(1), " ");
    EXPECT_EQ(ini.ButtonName(3), "Three");
    ini.SetButtonOrder(5, " ");

    // Saving turns button 5's blank into "!SPACE" on disk and, as the checks show, in memory too.
    // A reload gives the blank back.
    ini.SaveIni();
    EXPECT_EQ(Saved("BUTTONS", "ORDER1"), "!SPACE");
    EXPECT_EQ(Saved("BUTTONS", "NAME1"), "MEZERA");
    EXPECT_EQ(Saved("BUTTONS", "ORDER5"), "!SPACE");
    EXPECT_EQ(ini.ButtonOrder(5), "!SPACE");
    EXPECT_EQ(Load().ButtonOrder(5), " ");
}

TEST_F(ConfigurationTest, ProductionSafeModeCannotBeSwitchedOffByOptions) {
    struct Case {
        const char* production;
        const char* options;
        bool expected;
    };
    // Safe mode is on when either section says 1; the last case, with both keys at 0, is the only
    // one where it is off.
    for (const Case& c : {Case{"1", "0", true}, Case{"0", "1", true}, Case{nullptr, "1", true},
                          Case{"1", nullptr, true}, Case{"0", "0", false}}) {
        std::string text;
        if (c.production) text += std::string("[PRODUCTION]\nSAFEMODE=") + c.production + "\n";
        if (c.options) text += std::string("[OPTIONS]\nSafeMode=") + c.options + "\n";
        WriteIni(text);
        Configuration ini = Load();
        EXPECT_EQ(ini.SafeMode, c.expected) << text;
        ini.SaveIni();
        // The save writes the outcome under OPTIONS and leaves PRODUCTION's key as it was found,
        // absent when it was absent.
        EXPECT_EQ(Saved("OPTIONS", "SAFEMODE"), c.expected ? "1" : "0") << text;
        EXPECT_EQ(Saved("PRODUCTION", "SAFEMODE"),
                  c.production ? std::optional<std::string>(c.production) : std::nullopt);
    }
}

TEST_F(ConfigurationTest, HistorySkipsPlaceholdersAndKeepsTheFiveNewestFirmwareFiles) {
    // A2=DEFAULT2 and B4=xDEFAULTx are placeholders and are skipped. The empty A5 stays as an
    // empty entry, and the entries after missing keys close up.
    WriteIni("[HISTORY]\nA1=one\nA2=DEFAULT2\nA3=three\nA5=\nB2=bee\nB4=xDEFAULTx\n");
    Configuration ini = Load();
    EXPECT_EQ(ini.Atx, (std::vector<std::string>{"one", "three", ""}));
    EXPECT_EQ(ini.Btx, (std::vector<std::string>{"bee"}));

    std::vector<std::string> files;
    // Six firmware files are remembered and saved in turn. The list keeps the five newest, newest
    // first, so f1 drops out.
    for (int i = 1; i <= 6; ++i) {
        files.push_back(ProgramPrefix() + "fw/f" + std::to_string(i) + ".txt");
        ini.Ascii1 = files.back();
        ini.RememberFirmwareFile(files.back());
        ini.SaveIni();
    }
    ini.RememberFirmwareFile(files[5]);  // chosen again: no second entry
    const std::vector<std::string> newest = {files[5], files[4], files[3], files[2], files[1]};
    EXPECT_EQ(ini.Atx, newest);

    const Configuration again = Load();
    EXPECT_EQ(again.Atx, newest);
    // On disk, A1 holds the newest file and A5 the oldest one kept.
    EXPECT_EQ(Saved("HISTORY", "A1"), files[5]);
    EXPECT_EQ(Saved("HISTORY", "A5"), files[1]);
    EXPECT_EQ(Saved("HISTORY", "B1"), "bee");
    EXPECT_EQ(Saved("HISTORY", "B4"), "xDEFAULTx");  // beyond the list, a placeholder: left alone
    // ASCII1 inside the program folder is saved relative, with '\'.
    EXPECT_EQ(Saved("FILES", "ASCII1"), "fw\\f6.txt");
}

TEST_F(ConfigurationTest, HistoryWithAGapIsSettledAfterOneSave) {
    // The entries move up on loading; the keys they came from must not keep
    // them, or every load and save would add a copy.
    WriteIni("[HISTORY]\nA3=x\nB2=y\nB5=z\n");
    // Three rounds of load and save give the same lists each time, so the file stops changing
    // after the first save.
    for (int round = 0; round < 3; ++round) {
        Configuration ini = Load();
        EXPECT_EQ(ini.Atx, (std::vector<std::string>{"x"})) << round;
        EXPECT_EQ(ini.Btx, (std::vector<std::string>{"y", "z"})) << round;
        ini.SaveIni();
    }
    EXPECT_EQ(Saved("HISTORY", "A1"), "x");
    // A vacated key is refilled with its DEFAULTn placeholder, which the next load skips.
    EXPECT_EQ(Saved("HISTORY", "A3"), "DEFAULT3");
    EXPECT_EQ(Saved("HISTORY", "B5"), "DEFAULT5");
    EXPECT_EQ(Saved("HISTORY", "A4"), std::nullopt);  // absent keys are not added
}

TEST_F(ConfigurationTest, Ascii1IsResolvedInTheProgramFolderAndSavedRelativeToIt) {
    WriteFile(Program() / "fw" / "QLT3.txt", "QLT3 1.50\n");
    // The same file written with '/' or '\' resolves to one absolute path. ASCII2 stays relative
    // in memory with '/' and is saved with '\'.
    for (const char* stored : {"fw/QLT3.txt", "fw\\QLT3.txt"}) {
        WriteIni(std::string("[FILES]\nASCII1=") + stored + "\nASCII2=sub/two.txt\n");
        Configuration ini = Load();
        EXPECT_EQ(ini.Ascii1, ProgramPrefix() + "fw/QLT3.txt") << stored;
        EXPECT_TRUE(fs::exists(ini.Ascii1));
        EXPECT_EQ(ini.AScii2, "sub/two.txt");
        ini.SaveIni();
        EXPECT_EQ(Saved("FILES", "ASCII1"), "fw\\QLT3.txt");
        EXPECT_EQ(Saved("FILES", "ASCII2"), "sub\\two.txt");
    }

    TempFolder elsewhere;
    Configuration ini = Load();
    // A file outside the program folder is saved as its full path. One inside it, even when
    // reached through "..", is saved normalized and relative.
    ini.Ascii1 = (elsewhere / "QLT3.txt").string();
    ini.AScii2 = (Program() / "fw" / ".." / "fw" / "two.txt").string();
    ini.SaveIni();
    EXPECT_EQ(Saved("FILES", "ASCII1"), (elsewhere / "QLT3.txt").string());
    EXPECT_EQ(Saved("FILES", "ASCII2"), "fw\\two.txt");
    EXPECT_EQ(Load().Ascii1, (elsewhere / "QLT3.txt").string());
}

TEST_F(ConfigurationTest, NamesInAnotherLetterCaseAreTheSameKeys) {
    // Lower-case and mixed-case sections and keys feed the same fields as the upper-case ones.
    WriteIni("[options]\nmode=4\nbeattolo=1\nsafemode=1\n[Production]\nTmin=6.5\nfead=4095\n");
    Configuration ini = Load();
    EXPECT_EQ(ini.Mode, 4);
    EXPECT_TRUE(ini.BeatToLO);
    EXPECT_TRUE(ini.SafeMode);
    EXPECT_DOUBLE_EQ(ini.TMin, 6.5);
    EXPECT_EQ(ini.FEAD, 4095);

    ini.Mode = 2;
    ini.SaveIni();
    // After the save there must be one OPTIONS section, one MODE line and one SAFEMODE line:
    // existing entries are updated rather than added again under the program's spelling.
    int optionsSections = 0, modeKeys = 0, safeModeKeys = 0;
    for (const std::string& line : LoadTextLines(File())) {
        optionsSections += SameText(line, "[OPTIONS]");
        modeKeys += StartsText("mode=", line);
        safeModeKeys += StartsText("safemode=", line);
    }
    EXPECT_EQ(optionsSections, 1);
    EXPECT_EQ(modeKeys, 1);
    EXPECT_EQ(safeModeKeys, 1);
    EXPECT_EQ(Saved("OPTIONS", "MODE"), "2");
    EXPECT_EQ(Saved("OPTIONS", "BEATTOLO"), "1");
}

TEST_F(ConfigurationTest, SaveKeepsUnknownKeysCommentsAndSectionOrder) {
    WriteIni(
        "; written by hand\n[ZZZ]\nFoo=bar\n\n[OPTIONS]\n; the mode\nMODE=2\nMyOwnKey = keep me\n"
        "\n[AAA]\nx=1\n");
    Configuration ini = Load();
    ini.SaveIni();
    // Edited by hand while the program runs: the next save keeps it.
    std::string text = ReadFile(File());
    WriteFile(File(), text + "[LATE]\r\nAdded=yes\r\n");
    ini.SaveIni();

    const std::vector<std::string> lines = LoadTextLines(File());
    // at gives the index of the first line equal to its argument, or -1 after recording a failure.
    const auto at = [&](const std::string& line) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == line) return static_cast<int>(i);
        ADD_FAILURE() << "missing line: " << line;
        return -1;
    };
    EXPECT_EQ(at("; written by hand"), 0);
    EXPECT_LT(at("[ZZZ]"), at("Foo=bar"));
    EXPECT_LT(at("Foo=bar"), at("[OPTIONS]"));
    EXPECT_LT(at("[OPTIONS]"), at("; the mode"));
    // Hand-written comments stay in place: "; the mode" still sits right above MODE.
    EXPECT_EQ(at("; the mode") + 1, at("MODE=2"));
    EXPECT_LT(at("MyOwnKey = keep me"), at("[AAA]"));
    // Program keys missing from OPTIONS, such as F97, are added inside that section before [AAA].
    // Sections the file lacked come after x=1, at the end.
    EXPECT_LT(at("F97=0"), at("[AAA]"));
    EXPECT_EQ(at("[AAA]") + 1, at("x=1"));
    EXPECT_LT(at("x=1"), at("[CALIBRATION]"));
    // The section added by hand after the first save survives the second save, after everything
    // the first save wrote.
    EXPECT_LT(at("[BUTTONS]"), at("[LATE]"));
    EXPECT_EQ(at("[LATE]") + 1, at("Added=yes"));
}

TEST_F(ConfigurationTest, ARefusedSaveNamesTheFileAndLeavesItIntact) {
#ifndef _WIN32
    const bool root = geteuid() == 0;
#else
    const bool root = false;
#endif
    const std::string oldText = "[OPTIONS]\r\nMODE=3\r\n";
    struct Case {
        const char* what;
        bool needsNonRoot;
        // Prepares the failure and returns what must still be there afterwards.
        std::function<void()> prepare;
        // undo runs on both outcomes before the file is read back, so the checks and the next case
        // run under normal permissions and limits.
        std::function<void()> undo;
    };
    std::function<void()> nothing = [] {};
#ifndef _WIN32
    rlimit oldLimit{};
#endif
    const std::vector<Case> cases = {
        {"a read-only file", true,
         [&] {
             WriteFile(File(), oldText);
             // The folder stays writable, so only the refusal of read-only files, not the
             // replacement itself, makes this save fail.
             fs::permissions(File(), fs::perms::owner_read | fs::perms::group_read);
         },
         nothing},
        {"a read-only folder", true,
         [&] {
             WriteFile(File(), oldText);
             // The folder loses write permission, so no temporary file can be made beside the
             // target.
             fs::permissions(File().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
         },
         [&] { fs::permissions(File().parent_path(), fs::perms::owner_all); }},
        {"a folder in place of the file", false,
         [&] {
             // The target path is a folder that holds the old text in a file inside it, so a save
             // cannot replace it.
             fs::create_directories(File());
             WriteFile(File() / "inside.txt", oldText);
         },
         nothing},
#ifndef _WIN32
        // The system stops the temporary file half-way: even root cannot
        // write past the file-size limit.
        {"a write beyond the file-size limit", false,
         [&] {
             WriteFile(File(), oldText);
             getrlimit(RLIMIT_FSIZE, &oldLimit);
             rlimit small = oldLimit;
             // 256 bytes is below the size of a full save, so writing the temporary file stops
             // part-way.
             small.rlim_cur = 256;
             // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending
             // the test process.
             std::signal(SIGXFSZ, SIG_IGN);
             setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] {
             setrlimit(RLIMIT_FSIZE, &oldLimit);
             std::signal(SIGXFSZ, SIG_DFL);
         }},
#endif
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && root) continue;  // the system lets root write anyway
        std::error_code ec;
        // This clears any file or folder a previous case left, ignoring errors.
        fs::remove_all(File(), ec);
        // The configuration is loaded before prepare, from no file, so the save would write a
        // whole default file over oldText.
        Configuration ini = Load();
        c.prepare();
        try {
            ini.SaveIni();
            c.undo();
            ADD_FAILURE() << "the save went through";
        } catch (const std::runtime_error& e) {
            c.undo();
            EXPECT_NE(std::string(e.what()).find(File().string()), std::string::npos) << e.what();
        }
        // In the folder case, the old text is read from the file inside the folder.
        const fs::path kept = fs::is_directory(File()) ? File() / "inside.txt" : File();
        EXPECT_EQ(ReadFile(kept), oldText);
        std::size_t entries = 0;
        // Exactly one entry, the target, must remain in the test folder; a temporary file left
        // behind would make two.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_.path())) ++entries;
        EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
        // This gives the owner full rights again, ignoring errors, so the next case can remove the
        // file.
        fs::permissions(File(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

// A file of app/tests/data; CTest names the data folder, a test run by hand
// finds it beside this file.
fs::path DataFile(const std::string& name) {
    const char* data = std::getenv("VIZMO_TEST_DATA");
    return (data ? fs::path(data) : fs::path(__FILE__).parent_path() / "data") / name;
}

// Every field moved away from its default, so a key written from the wrong
// field, with the wrong spelling or in the wrong place shows in the bytes.
// Keys that are never saved change too: writing one of them is a fault.
void SetEveryKeyAwayFromItsDefault(Configuration& ini, const std::string& programPrefix) {
    ini.Mode = 4;
    ini.ChangeMode = false;
    ini.SetTime = false;
    ini.SetTimeSetup = false;
    ini.ReadData = false;
    ini.ReadAll = false;
    ini.ReadFromBookMark = false;
    ini.ReadFromDate = true;
    // ReadDate gets a fraction of a day, so the fixture records how ReadDate is written when it is
    // not a whole day.
    ini.ReadDate = EncodeDate(2023, 7, 9) + 0.6;
    ini.CreateBookMark = false;
    ini.ShowGraphAfterRead = false;
    // This path has a drive, a '\' and a blank.
    ini.SaveFolder = "D:\\data files";
    ini.LogFolder = "logs";
    ini.DateTimeFormat = "dd/mm/yyyy hh:nn:ss";
    ini.DateTimeFormatVadlec = "yyyy";
    ini.FloatSeparator = ",";
    ini.CheckUpdate = true;
    ini.SafeMode = true;
    ini.EMode = true;
    ini.RepairMode = true;
    ini.DeadDevMode = true;
    ini.LedDiodeOff = true;
    ini.ExperimentVadlec = true;
    ini.UpdateFirmware = false;
    ini.FlashAdapter = false;
    ini.ForceLoggerFirmware = true;
    ini.LoggerKindSetting = 3;
    ini.FileMask = "%SERIAL%";
    ini.ShowMicro = false;
    ini.MicroSlope = 0.5;
    ini.MicroInter = 1000;
    ini.BetaFeatures = false;
    ini.AutoSaveGraph = true;
    ini.AverageGraph = true;
    ini.AvgWindow = 7;
    ini.SaveAverages = true;
    ini.GraphStopsComm = false;
    ini.Tarvo = true;
    ini.ForceFlashAdapter = true;
    ini.TimeZoneFromIni = true;
    ini.ExplicitTimeZone = -3;
    ini.DownloadInterval = 15;
    ini.F97 = true;
    ini.ComPort = 4;
    ini.BeatToLO = true;
    ini.HumidityTestCount = 201;
    ini.HumidityTestSleep = 121;
    ini.HumidityTestW = 60;
    ini.HumidityTestT1 = 21;
    ini.HumidityTestT2 = 22;
    ini.HumidityTestT3 = 23;
    ini.HumidityTestHum = 401;
    // PTEMP is saved as 1 by default, so 0 moves it away from its default.
    ini.HumidityTestTemp = 0;
    ini.FormatTest = true;
    ini.TabFirmware = true;
    ini.MaxLoggerFw = 52;
    ini.DecimalSeparator = ",";
    ini.Invent = 9;
    ini.FirmwarePassPhrase = "never written";

    ini.EnableProduction = true;
    ini.TimeFormat = "yy";
    ini.SetupAD = true;
    ini.FEAD = 4095;
    ini.TmpNan = -1;
    ini.HumNan = -2;
    ini.MvcNan = -3;
    ini.JumpOverFFFF = true;
    ini.CheckOverFlow = true;
    ini.SerialNumber = 93000001;
    ini.DeleteDevice = true;
    ini.AutoIncrement = true;
    ini.SetSerial = true;
    ini.BelgiumSerial = true;
    ini.AdLow = 1;
    ini.AdHigh = 2;
    ini.Ad255 = 3;
    ini.HMin = 4;
    ini.HMax = 5;
    ini.TMin = 1.25;
    ini.TMax = 2.5;
    ini.AvgTDev = 0.75;
    ini.DeleteCommand = "#";

    ini.CalibDb = "other.db";
    ini.ShowCalib = true;
    ini.CalibPlus = true;

    ini.Port = 7;
    ini.Baud = 115200;
    ini.BaudRates = {"1", "2"};

    ini.LoggerFirmware = "fw/A.txt";
    ini.ThirdGenerationFirmware = "fw/B.txt";
    ini.NbIotFirmware = "fw/C.txt";
    // This file is inside the program folder, so it is saved relative.
    ini.Ascii1 = programPrefix + "fw/mine.txt";
    ini.AScii2 = "sub/two.txt";
    ini.Tau1 = "fw\\other.tau";
    ini.Tau2 = "x.tau";
    ini.End1 = "#";
    ini.End2 = "$";
    ini.Idx1 = 1;
    ini.Idx2 = 2;
    ini.ScriptFile1 = "s1";
    ini.ScriptFile2 = "s2";
    ini.ScriptFile3 = "s3";
    ini.ScriptFile4 = "s4";
    ini.ScriptName1 = "n1";
    ini.ScriptName2 = "n2";
    ini.ScriptName3 = "n3";
    ini.ScriptName4 = "n4";

    ini.Atx = {"a1.txt", "a2.txt", "a3.txt", "a4.txt", "a5.txt"};
    ini.Btx = {"b1"};
    ini.Test = "$01";
    ini.AutoTest = "$02";
    // Each of the kButtonCount buttons gets a name and an order unlike the defaults.
    for (int i = 1; i <= Configuration::kButtonCount; ++i) {
        ini.SetButtonName(i, "Button " + std::to_string(i));
        // Button 3 gets the blank order, so the fixture holds its "!SPACE" form.
        ini.SetButtonOrder(i, i == 3 ? " " : "X" + std::to_string(i));
    }
}

// The file's bytes are its format: what other copies of the program, and
// people editing it by hand, read. Each case starts from a file (none, or one
// edited by hand) and must come out exactly as the fixture, which was written
// by the program before its keys were gathered into one table.
TEST_F(ConfigurationTest, SavingEveryKeyGivesTheSameBytesAsTheFixture) {
    struct Case {
        const char* fixture;
        std::string before;  // empty: no file
    };
    const Case cases[] = {
        {"saved-fresh.ini", ""},
        // Sections in another order, names in other letter cases, comments,
        // unknown keys, LF line ends, history beyond the lists and a key
        // written by an older program (SafeMode) that the save finds again.
        {"saved-over-hand-edited.ini",
         "; kept at the top\n[FILES]\nascii1=old.txt\nMine=1\n\n[options]\n; the mode\nmode=2\n"
         "SafeMode=0\nbeattolo=0\nUnknown = kept\n\n[HISTORY]\nA4=four\nB2=DEFAULT2\nB3=bee\n"
         "A7=beyond\n[PRODUCTION]\nSAFEMODE=0\nTMIN=5,2\n[Buttons]\nNAME1=Blank\nORDER1=!SPACE\n"
         "[ZZZ]\nlast=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::error_code ec;
        // Each case starts from no file; an empty before leaves it that way.
        fs::remove(File(), ec);
        if (!c.before.empty()) WriteIni(c.before);
        Configuration ini = Load();
        SetEveryKeyAwayFromItsDefault(ini, ProgramPrefix());
        ini.SaveIni();
        const std::string expected = ReadFile(DataFile(c.fixture));
        // This stops the case when the fixture is missing or empty, rather than comparing against
        // nothing.
        ASSERT_FALSE(expected.empty()) << DataFile(c.fixture);
        EXPECT_EQ(ReadFile(File()), expected);
        // A second save of the same object finds nothing to change.
        ini.SaveIni();
        EXPECT_EQ(ReadFile(File()), expected);
    }
}

// Every key read into its own field: a key wired to the wrong field, or read
// under the wrong section or kind, gives a wrong value here.
TEST_F(ConfigurationTest, EveryKeyIsReadIntoItsField) {
    // Every key holds a value other than its default, under its file spelling. Several keys differ
    // from their field names, such as SETMETEO for ChangeMode, MICROCROSS for MicroInter,
    // FlashFirmware for FlashAdapter and TYPZARIZENI for LoggerKindSetting.
    WriteIni(
        "[OPTIONS]\nMODE=4\nSETMETEO=0\nSETTIME=0\nSetTimeSetup=0\nREADDATA=0\nReadAll=0\n"
        "BOOKMARK=0\nReadFromDate=1\nReadDate=45116\nCreateBookMark=0\nShowGraphAfterRead=0\n"
        "SAVEFOLDER=save\nLOGFOLDER=log\nDATETIMEFORMAT=dtf\nDateTimeExperiment=dte\n"
        "FLOATSEPARATOR=,\nCHECKUPDATE=1\nSAFEMODE=1\nEMODE=1\nREPAIRMODE=1\nDeadDevMode=1\n"
        "LedDiodeOff=1\nExperimentVadlec=1\nUpdateFirmware=0\nFlashFirmware=0\n"
        "ForceQLTFirmware=1\nTYPZARIZENI=3\nFileMask=mask\nSHOWMICRO=0\nMICROSLOPE=0.5\n"
        "MICROCROSS=1000\nBetaFeatures=0\nAutoSaveGraph=1\nAvgGraph=1\nAvgWindow=7\n"
        "SaveAverages=1\nGraphStopsComm=0\nTarvo=1\nForceFlashJRN=1\nTimezoneFromIni=1\n"
        "ExplicitTimeZone=-3\nDownloadInterval=15\nF97=1\nCOMPORT=4\nBeatToLO=1\nPTCOUNT=201\n"
        "PTSLEEP=121\nPTW=60\nPT1=21\nPT2=22\nPT3=23\nPHUM=401\nPTEMP=0\nFormatTest=1\n"
        "TabFirmware=1\nMaxQLTFW=52\nDecimalSeparator=;\nINVENT=9\nFWPASSPHRASE=phrase\n"
        "[PRODUCTION]\nEnableProduction=1\nTIMEFORMAT=tf\nSetupAD=1\nFEAD=4095\nTMPNan=-1\n"
        "HumNan=-2\nMvcNan=-3\nJumpOverFFFF=1\nCheckOverFlow=1\nSerialNumber=93000001\n"
        "DeleteDevice=1\nAutoIncrement=1\nSetSerial=1\nBelgiumSerial=1\nADLOW=1\nADHIGH=2\n"
        "AD255=3\nHMIN=4\nHMAX=5\nTMIN=1.25\nTMAX=2.5\nAVGTDEV=0.75\nDeleteCommand=#\n"
        "[CALIBRATION]\nDATABASE=db\nSHOWCALIB=1\nCALIBPLUS=1\n"
        "[ADAPTER]\nPORT=7\nBAUD=115200\nBAUDRATES=1;2\n"
        "[FILES]\nQltFirmware=fw\\A.txt\nQlt3Firmware=fw\\B.txt\nQLT97=fw\\C.txt\n"
        "ASCII1=fw\\mine.txt\nASCII2=sub\\two.txt\nTAU1=t1\nTAU2=t2\nEND1=#\nEND2=$\nIDX1=1\n"
        "IDX2=2\nSCRIPT1=s1\nSCRIPT2=s2\nSCRIPT3=s3\nSCRIPT4=s4\nScriptName1=n1\nScriptName2=n2\n"
        "ScriptName3=n3\nScriptName4=n4\n"
        "[BUTTONS]\nTEST=$01\nAUTOTEST=$02\n");
    const Configuration ini = Load();
    // There are no warnings, because every float here is well formed.
    EXPECT_TRUE(ini.LoadWarnings().empty());

    // OPTIONS
    EXPECT_EQ(ini.Mode, 4);
    EXPECT_FALSE(ini.ChangeMode);
    EXPECT_FALSE(ini.SetTime);
    EXPECT_FALSE(ini.SetTimeSetup);
    EXPECT_FALSE(ini.ReadData);
    EXPECT_FALSE(ini.ReadAll);
    EXPECT_FALSE(ini.ReadFromBookMark);
    EXPECT_TRUE(ini.ReadFromDate);
    EXPECT_EQ(ini.ReadDate, 45116);
    EXPECT_FALSE(ini.CreateBookMark);
    EXPECT_FALSE(ini.ShowGraphAfterRead);
    EXPECT_EQ(ini.SaveFolder, "save");
    EXPECT_EQ(ini.LogFolder, "log");
    EXPECT_EQ(ini.DateTimeFormat, "dtf");
    EXPECT_EQ(ini.DateTimeFormatVadlec, "dte");
    EXPECT_EQ(ini.FloatSeparator, ",");
    EXPECT_TRUE(ini.CheckUpdate);
    EXPECT_TRUE(ini.SafeMode);
    EXPECT_TRUE(ini.EMode);
    EXPECT_TRUE(ini.RepairMode);
    EXPECT_TRUE(ini.DeadDevMode);
    EXPECT_TRUE(ini.LedDiodeOff);
    EXPECT_TRUE(ini.ExperimentVadlec);
    EXPECT_FALSE(ini.UpdateFirmware);
    EXPECT_FALSE(ini.FlashAdapter);
    EXPECT_TRUE(ini.ForceLoggerFirmware);
    EXPECT_EQ(ini.LoggerKindSetting, 3);
    EXPECT_EQ(ini.FileMask, "mask");
    EXPECT_FALSE(ini.ShowMicro);
    EXPECT_EQ(ini.MicroSlope, 0.5);
    EXPECT_EQ(ini.MicroInter, 1000);
    EXPECT_FALSE(ini.BetaFeatures);
    EXPECT_TRUE(ini.AutoSaveGraph);
    EXPECT_TRUE(ini.AverageGraph);
    EXPECT_EQ(ini.AvgWindow, 7);
    EXPECT_TRUE(ini.SaveAverages);
    EXPECT_FALSE(ini.GraphStopsComm);
    EXPECT_TRUE(ini.Tarvo);
    EXPECT_TRUE(ini.ForceFlashAdapter);
    EXPECT_TRUE(ini.TimeZoneFromIni);
    EXPECT_EQ(ini.ExplicitTimeZone, -3);
    EXPECT_EQ(ini.DownloadInterval, 15);
    EXPECT_TRUE(ini.F97);
    EXPECT_EQ(ini.ComPort, 4);
    EXPECT_TRUE(ini.BeatToLO);
    EXPECT_EQ(ini.HumidityTestCount, 201);
    EXPECT_EQ(ini.HumidityTestSleep, 121);
    EXPECT_EQ(ini.HumidityTestW, 60);
    EXPECT_EQ(ini.HumidityTestT1, 21);
    EXPECT_EQ(ini.HumidityTestT2, 22);
    EXPECT_EQ(ini.HumidityTestT3, 23);
    EXPECT_EQ(ini.HumidityTestHum, 401);
    EXPECT_EQ(ini.HumidityTestTemp, 0);
    EXPECT_TRUE(ini.FormatTest);
    EXPECT_TRUE(ini.TabFirmware);
    EXPECT_EQ(ini.MaxLoggerFw, 52);
    EXPECT_EQ(ini.DecimalSeparator, ";");
    EXPECT_EQ(ini.Invent, 9);
    EXPECT_EQ(ini.FirmwarePassPhrase, "phrase");

    // PRODUCTION
    EXPECT_TRUE(ini.EnableProduction);
    EXPECT_EQ(ini.TimeFormat, "tf");
    EXPECT_TRUE(ini.SetupAD);
    EXPECT_EQ(ini.FEAD, 4095);
    EXPECT_EQ(ini.TmpNan, -1);
    EXPECT_EQ(ini.HumNan, -2);
    EXPECT_EQ(ini.MvcNan, -3);
    EXPECT_TRUE(ini.JumpOverFFFF);
    EXPECT_TRUE(ini.CheckOverFlow);
    EXPECT_EQ(ini.SerialNumber, 93000001);
    EXPECT_TRUE(ini.DeleteDevice);
    EXPECT_TRUE(ini.AutoIncrement);
    EXPECT_TRUE(ini.SetSerial);
    EXPECT_TRUE(ini.BelgiumSerial);
    EXPECT_EQ(ini.AdLow, 1);
    EXPECT_EQ(ini.AdHigh, 2);
    EXPECT_EQ(ini.Ad255, 3);
    EXPECT_EQ(ini.HMin, 4);
    EXPECT_EQ(ini.HMax, 5);
    EXPECT_EQ(ini.TMin, 1.25);
    EXPECT_EQ(ini.TMax, 2.5);
    EXPECT_EQ(ini.AvgTDev, 0.75);
    EXPECT_EQ(ini.DeleteCommand, "#");

    // CALIBRATION, ADAPTER, FILES, BUTTONS
    EXPECT_EQ(ini.CalibDb, "db");
    EXPECT_TRUE(ini.ShowCalib);
    EXPECT_TRUE(ini.CalibPlus);
    EXPECT_EQ(ini.Port, 7);
    EXPECT_EQ(ini.Baud, 115200);
    // BAUDRATES is split at ';'.
    EXPECT_EQ(ini.BaudRates, (std::vector<std::string>{"1", "2"}));
    // Paths stored with '\' come back with '/'; ASCII1 is also made absolute in the program
    // folder.
    EXPECT_EQ(ini.LoggerFirmware, "fw/A.txt");
    EXPECT_EQ(ini.ThirdGenerationFirmware, "fw/B.txt");
    EXPECT_EQ(ini.NbIotFirmware, "fw/C.txt");
    EXPECT_EQ(ini.Ascii1, ProgramPrefix() + "fw/mine.txt");
    EXPECT_EQ(ini.AScii2, "sub/two.txt");
    EXPECT_EQ(ini.Tau1, "t1");
    EXPECT_EQ(ini.Tau2, "t2");
    EXPECT_EQ(ini.End1, "#");
    EXPECT_EQ(ini.End2, "$");
    EXPECT_EQ(ini.Idx1, 1);
    EXPECT_EQ(ini.Idx2, 2);
    EXPECT_EQ(ini.ScriptFile1, "s1");
    EXPECT_EQ(ini.ScriptFile2, "s2");
    EXPECT_EQ(ini.ScriptFile3, "s3");
    EXPECT_EQ(ini.ScriptFile4, "s4");
    EXPECT_EQ(ini.ScriptName1, "n1");
    EXPECT_EQ(ini.ScriptName2, "n2");
    EXPECT_EQ(ini.ScriptName3, "n3");
    EXPECT_EQ(ini.ScriptName4, "n4");
    EXPECT_EQ(ini.Test, "$01");
    EXPECT_EQ(ini.AutoTest, "$02");
}

// -1 selects the D2XX driver, while port 0 is an ordinary COM port, shown as "COM: 0".
TEST(AdapterLinkTest, ComPortZeroIsAComPortEverywhere) {
    EXPECT_TRUE(UsesD2xxDriver(-1));
    EXPECT_EQ(AdapterLinkText(-1), "D2XX");
    EXPECT_FALSE(UsesD2xxDriver(0));
    EXPECT_EQ(AdapterLinkText(0), "COM: 0");
    EXPECT_EQ(AdapterLinkText(3), "COM: 3");
}

}  // namespace
}  // namespace vizmo
