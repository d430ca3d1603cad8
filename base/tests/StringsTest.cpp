#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Strings.h"
#include "testsupport/TempFolder.h"
#ifndef _WIN32
#include "testsupport/FifoReader.h"
#endif

namespace vizmo {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

TEST(StringsTest, EscapeUnprintableEscapesControlAndStrayBytesButKeepsUtf8) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"QLT4 %02.51&54#94123456*.", "QLT4 %02.51&54#94123456*."},
        {std::string("@\0\x01\r\n\x7F", 6), "@\\x00\\x01\\x0D\\x0A\\x7F"},
        // Lone high bytes, a cut sequence, an overlong form, a surrogate.
        {"\x93Z\xFF", "\\x93Z\\xFF"},
        {"a\xC3", "a\\xC3"},
        {"\xC0\xAF", "\\xC0\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        // A folder name in UTF-8 stays as it is, and escaping twice changes
        // nothing more.
        {"/home/j\xC3\xBCrgen/\xE6\x95\xB0\xF0\x9F\x8C\xB1",
         "/home/j\xC3\xBCrgen/\xE6\x95\xB0\xF0\x9F\x8C\xB1"},
        {"\\x93", "\\x93"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeUnprintable(c.in), c.out);
        EXPECT_EQ(EscapeUnprintable(EscapeUnprintable(c.in)), c.out);
    }
}

TEST(StringsTest, TrimDropsControlCharactersAndBlanksButKeepsHighBytes) {
    struct Case {
        std::string in, both, left, right;
    };
    const Case cases[] = {
        {"", "", "", ""},
        {" \t\r\n", "", "", ""},
        {"  a b  ", "a b", "a b  ", "  a b"},
        {std::string("\0\x01x\x1f ", 5), "x", "x\x1f ", std::string("\0\x01x", 3)},
        // Bytes from 0x80 up are UTF-8 (or Latin-1) letters, never blanks.
        {"\xC3\xA9 \xA0", "\xC3\xA9 \xA0", "\xC3\xA9 \xA0", "\xC3\xA9 \xA0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Trim(c.in), c.both);
        EXPECT_EQ(TrimLeft(c.in), c.left);
        EXPECT_EQ(TrimRight(c.in), c.right);
    }
}

TEST(StringsTest, LetterCaseIsAsciiOnly) {
    EXPECT_EQ(UpperCase("abz AZ 09 @[`{ \xC3\xA9"), "ABZ AZ 09 @[`{ \xC3\xA9");
    EXPECT_EQ(LowerCase("ABZ az 09 @[`{ \xC3\x89"), "abz az 09 @[`{ \xC3\x89");

    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {"Pedok", "pEDOK", true}, {"", "", true},    {"abc", "abd", false},
        {"abc", "ab", false},     {"@", "`", false}, {"\xC3\xA9", "\xC3\x89", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(SameText(c.a, c.b), c.same);
    }

    EXPECT_TRUE(StartsText("usb", "USB Serial"));
    EXPECT_FALSE(StartsText("USB Serial Port", "USB Serial"));
    EXPECT_TRUE(EndsText(".CSV", "data.csv"));
    EXPECT_FALSE(EndsText(".csv", "data.txt"));
    EXPECT_TRUE(StartsText("", "x"));
}

class TextFileTest : public ::testing::Test {
  protected:
    testing::TempFolder folder_;
    const fs::path dir_ = folder_.path();
};

TEST_F(TextFileTest, LoadSplitsAtEveryKindOfLineBreak) {
    struct Case {
        std::string bytes;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\n", {"a"}},
        {"a\r\n\r\n", {"a", ""}},
        {"\n", {""}},
        // LF CR is two breaks, CR CR LF is a lone CR then a CR LF.
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\r\nb\r", {"a", "", "b"}},
        {" x ;\t", {" x ;\t"}},
    };
    const fs::path file = dir_ / "in.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        testing::WriteFile(file, c.bytes);
        EXPECT_EQ(LoadTextLines(file), c.lines);
    }
}

TEST_F(TextFileTest, LoadOfMissingFileNamesIt) {
    const fs::path missing = dir_ / "missing.txt";
    try {
        LoadTextLines(missing);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
    }
}

TEST_F(TextFileTest, SaveEndsEveryLineWithCrLfAndRoundTrips) {
    struct Case {
        Lines lines;
        std::string bytes;
    };
    const Case cases[] = {
        {{}, ""},
        {{""}, "\r\n"},
        {{"x", "", "y"}, "x\r\n\r\ny\r\n"},
        {{"Datum;T1", "01.02.2024 10:00;21,5"}, "Datum;T1\r\n01.02.2024 10:00;21,5\r\n"},
    };
    const fs::path file = dir_ / "out.txt";
    testing::WriteFile(file, "an older and longer content that must disappear\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        SaveTextLines(file, c.lines);
        EXPECT_EQ(testing::ReadFile(file), c.bytes);
        EXPECT_EQ(LoadTextLines(file), c.lines);
    }
    // Nothing but the target is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(TextFileTest, LineWriterReplacesTheFileOnlyOnCommit) {
    const fs::path file = dir_ / "out.txt";
    testing::WriteFile(file, "old\r\n");
    {
        TextLinesWriter writer(file);
        writer.Add("half");
        // Dropped, as when an error ends the work half-way.
    }
    EXPECT_EQ(testing::ReadFile(file), "old\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

    TextLinesWriter writer(file);
    writer.Add("a;1");
    writer.Add("");
    writer.Commit();
    EXPECT_EQ(testing::ReadFile(file), "a;1\r\n\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(TextFileTest, FailedSaveNamesFileAndLeavesNoTemporary) {
    const fs::path cases[] = {
        dir_ / "no-such-folder" / "out.txt",
        dir_ / "occupied",  // a folder cannot be replaced by the file
    };
    fs::create_directories(dir_ / "occupied" / "keep");
    for (const fs::path& target : cases) {
        SCOPED_TRACE(target.string());
        try {
            SaveTextLines(target, {"a"});
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "occupied" / "keep"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

#ifndef _WIN32
// Renaming a finished file over a device or a pipe would put a plain file in
// its place (as root, even over /dev/null): those are written into and stay
// what they were, and so does a link.
TEST_F(TextFileTest, APipeADeviceOrALinkIsWrittenIntoAndStaysWhatItWas) {
    const fs::path fifo = dir_ / "pipe";
    testing::FifoReader reader(fifo);
    SaveTextLines(fifo, {"a;1", "b;2"});
    EXPECT_EQ(reader.Received(), "a;1\r\nb;2\r\n");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));

    // /dev/null through a link of the test's own: a mistake replaces the
    // link, never the device.
    const fs::path device = dir_ / "null";
    fs::create_symlink("/dev/null", device);
    TextLinesWriter writer(device);
    writer.Add("gone");
    writer.Commit();
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(device)));
    EXPECT_TRUE(fs::is_character_file(fs::status(device)));

    // A link to a data file: the file gets the lines, the link stays one.
    const fs::path data = dir_ / "data.csv";
    const fs::path alias = dir_ / "alias.csv";
    testing::WriteFile(data, "an older and longer content\r\n");
    fs::create_symlink(data, alias);
    SaveTextLines(alias, {"new"});
    EXPECT_EQ(testing::ReadFile(data), "new\r\n");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(alias)));

    // Nothing else was left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4);
}
#endif

}  // namespace
}  // namespace vizmo
