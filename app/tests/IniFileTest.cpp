/*
 * Checks an INI reader and writer. Section and key names match whatever their case and surrounding
 * blanks, and the first value found wins across sections that share a name. Writes change a line
 * in place or append one, and leave every other line alone. Save writes CRLF line ends, and
 * loading a missing file or a folder fails in different ways.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/IniFile.h"
#include "testsupport/TempFolder.h"

namespace vizmo {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

TEST(IniFileTest, ReadsNamesWithoutRegardToCaseAndBlanks) {
    const IniFile ini = IniFile::FromLines({
        "; comment = not a key",
        "[ Options ]",
        "  BeatToLO =  1  ",
        "Empty=",
        "no equals sign",
        "[options]",
        "Late=second section of the same name",
        "BEATTOLO=0",
        "[OTHER]",
        "beattolo=7",
    });
    // The later "BEATTOLO=0" in the second [options] section does not replace the "1" from the
    // first, so lookups return the earliest value.
    EXPECT_EQ(ini.Value("OPTIONS", "BEATTOLO"), "1");
    EXPECT_EQ(ini.Value("options", "beattolo"), "1");
    EXPECT_EQ(ini.Value("OPTIONS", "Empty"), "");
    // A key that only the second same-named section holds is still found, so sections with one
    // name are searched as one.
    EXPECT_EQ(ini.Value("OPTIONS", "Late"), "second section of the same name");
    EXPECT_EQ(ini.Value("OTHER", "BeatToLO"), "7");
    // A missing key gives an empty optional, which differs from the empty string that "Empty="
    // gives.
    EXPECT_FALSE(ini.Value("OPTIONS", "Missing"));
    EXPECT_FALSE(ini.Value("OPTIONS", "no equals sign"));
    EXPECT_FALSE(ini.Value("NOWHERE", "BeatToLO"));
    EXPECT_EQ(ini.ReadString("OPTIONS", "Missing", "dflt"), "dflt");
}

TEST(IniFileTest, WritesKeepEverythingElseInPlace) {
    IniFile ini = IniFile::FromLines({
        "\xEF\xBB\xBF; settings",
        "[ZZZ]",
        "Unknown=kept",
        "",
        "[Options]",
        "BeatToLO=0",
        "Custom = x",
        "",
        "; about the next section",
        "[AAA]",
        "q=1",
    });
    // The rewritten line keeps the file's spelling "BeatToLO". New keys go after a section's last
    // key and before its blank line. A new section goes at the end after a blank line. The leading
    // byte-order mark stays on the first line.
    ini.WriteString("OPTIONS", "BEATTOLO", "1");
    ini.WriteString("options", "NewKey", "v");
    ini.WriteString("FRESH", "Key", "w");
    ini.WriteString("zzz", "Second", "");

    const std::vector<std::string> expected = {
        "\xEF\xBB\xBF; settings",
        "[ZZZ]",
        "Unknown=kept",
        "Second=",
        "",
        "[Options]",
        "BeatToLO=1",
        "Custom = x",
        "NewKey=v",
        "",
        "; about the next section",
        "[AAA]",
        "q=1",
        "",
        "[FRESH]",
        "Key=w",
    };
    EXPECT_EQ(ini.Lines(), expected);
}

TEST(IniFileTest, SaveWritesCrLfAndLoadReadsItBack) {
    TempFolder folder;
    const auto file = folder / "a.ini";
    IniFile ini;
    ini.WriteString("S", "K", "v");
    ini.Save(file);
    // On disk, lines end in CRLF, and section and key names are spelled as they were written.
    EXPECT_EQ(ReadFile(file), "[S]\r\nK=v\r\n");
    EXPECT_EQ(IniFile::Load(file).Value("s", "k"), "v");
    // A file that does not exist loads as an empty file rather than throwing.
    EXPECT_TRUE(IniFile::Load(folder / "missing.ini").Lines().empty());
}

TEST(IniFileTest, LoadingAFolderNamesIt) {
    TempFolder folder;
    try {
        IniFile::Load(folder.path());
        FAIL() << "a folder was loaded";
    } catch (const std::runtime_error& e) {
        // The error must name the folder's path so the user can tell which file failed.
        EXPECT_NE(std::string(e.what()).find(folder.path().string()), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace vizmo
