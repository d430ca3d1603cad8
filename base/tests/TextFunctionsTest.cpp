/*
 * Checks the text helpers from base/TextFunctions.h with table cases. Positions are 1-based with 0
 * for not found, and searches ignore letter case while SplitText matches case. Counts are clamped
 * to the text. The hex, CRC-8 and ShortId tests tie Crc8Maxim, IdCrc8 and IdToText together:
 * IdCrc8's check byte is placed in byte 7 and then printed by IdToText.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/TextFunctions.h"

namespace vizmo {
namespace {

// An empty substring gives 0, never 1.
TEST(TextFunctionsTest, PositionsAreOneBasedAndIgnoreCase) {
    struct Case {
        std::string sub, s;
        int pos;
    };
    const Case cases[] = {
        {"b", "abc", 2}, {"B", "abc", 2}, {"bc", "ABC", 2}, {"c", "abc", 3},
        {"x", "abc", 0}, {"", "abc", 0},  {"abc", "ab", 0}, {"a", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub + " in " + c.s);
        EXPECT_EQ(TextPosI(c.sub, c.s), c.pos);
    }
}

// The result is counted from the text's start, not from index. In {"a", "abab", 2}, the search
// starts at the 'b' in position 2 and finds the 'a' in position 3. Indexes below 1 or past the end
// give 0.
TEST(TextFunctionsTest, PosFromCountsFromStartOfText) {
    struct Case {
        std::string sub, s;
        int index, pos;
    };
    const Case cases[] = {
        {"a", "abab", 1, 1},  {"a", "abab", 2, 3}, {"A", "abab", 3, 3}, {"a", "abab", 4, 0},
        {"b", "abab", 4, 4},  {"ab", "xaB", 2, 2}, {"ab", "xaB", 3, 0}, {"a", "abab", 0, 0},
        {"a", "abab", -1, 0}, {"a", "abab", 5, 0}, {"", "ab", 1, 0},    {"a", "", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub + " in " + c.s + " from " + std::to_string(c.index));
        EXPECT_EQ(TextPosIFrom(c.sub, c.s, c.index), c.pos);
    }
}

// TextRest keeps the text from the n-th character on: n = 3 on "abc" gives "c", n = 4 gives "",
// and n of 1 or less gives the whole text. LeftText gives "" for n of 0 or less.
TEST(TextFunctionsTest, RestAndLeftClampToText) {
    struct Case {
        std::string s;
        int n;
        std::string rest, left;
    };
    const Case cases[] = {
        {"abc", 1, "abc", "a"}, {"abc", 3, "c", "abc"}, {"abc", 4, "", "abc"},
        {"abc", 0, "abc", ""},  {"abc", -5, "abc", ""}, {"", 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s + " / " + std::to_string(c.n));
        EXPECT_EQ(TextRest(c.s, c.n), c.rest);
        EXPECT_EQ(LeftText(c.s, c.n), c.left);
    }
}

// Only the first marker counts ("a=b=c" gives "b=c" after it), and it is found regardless of case
// ("ver:" in "VER:"). When the marker is missing or empty, after is "" and before is the whole
// text.
TEST(TextFunctionsTest, AfterAndBeforeFirstMarker) {
    struct Case {
        std::string sub, s, after, before;
    };
    const Case cases[] = {
        {"=", "L=03", "03", "L"},   {"=", "L03", "", "L03"},
        {":", "12:30", "30", "12"}, {":", "1230", "", "1230"},
        {"x", "AXb", "b", "A"},     {"=", "a=b=c", "b=c", "a"},
        {"=", "L=", "", "L"},       {":", ":x", "x", ""},
        {"", "abc", "", "abc"},     {"ver:", "FW VER: 2.1", " 2.1", "FW "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub + " in " + c.s);
        EXPECT_EQ(TextAfter(c.sub, c.s), c.after);
        EXPECT_EQ(TextBefore(c.sub, c.s), c.before);
    }
}

// Each byte becomes "$", two upper-case hex digits and ";", including NUL and 0xFF.
TEST(TextFunctionsTest, HexTexts) {
    EXPECT_EQ(TextToHexFields("AB"), "$41;$42;");
    EXPECT_EQ(TextToHexFields(""), "");
    EXPECT_EQ(TextToHexFields(std::string("\0\n\xFF", 3)), "$00;$0A;$FF;");

    const std::pair<uint8_t, std::string> bytes[] = {
        {0x00, "00"}, {0x0A, "0A"}, {0xA5, "A5"}, {0xFF, "FF"}};
    for (const auto& [b, text] : bytes) EXPECT_EQ(ByteToHex(b), text);
}

// A zero-length run returns 0x00, so the register starts at zero.
TEST(TextFunctionsTest, Crc8MaximKnownAnswers) {
    // A 1-Wire ROM code: family 02, serial 1C B8 01 00 00 00, CRC A2.
    const uint8_t rom[] = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(Crc8Maxim(rom, sizeof rom), 0xA2);

    const std::string check = "123456789";
    EXPECT_EQ(Crc8Maxim(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xA1);
    EXPECT_EQ(Crc8Maxim(rom, 0), 0x00);
}

// IdToText prints byte 0, a dash, bytes 1 to 6 in stored order, an asterisk and then byte 7. The
// adapter's check byte is computed first and stored in byte 7 before printing.
TEST(TextFunctionsTest, IdentifierCheckByteAndText) {
    // Adapter number bytes 12 34 56 78.
    ShortId adapter{0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x00};
    EXPECT_EQ(IdCrc8(adapter), 0x73);
    adapter[7] = IdCrc8(adapter);
    EXPECT_EQ(IdToText(adapter), "00-000012345678*73");

    // The check byte reads bytes 1 to 6 backwards: stored this way, the ROM
    // code above comes out in its plain order.
    const ShortId reversed{0x02, 0x00, 0x00, 0x00, 0x01, 0xB8, 0x1C, 0x00};
    EXPECT_EQ(IdCrc8(reversed), 0xA2);

    const ShortId distinct{0x28, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xAB};
    EXPECT_EQ(IdToText(distinct), "28-010203040506*AB");
}

// A trailing separator never adds an empty item, even with allowEmpty, but a leading one does. An
// empty separator returns the whole text as one item, and empty text gives an empty list.
TEST(TextFunctionsTest, SplitText) {
    using List = std::vector<std::string>;
    struct Case {
        std::string s, sep;
        bool allowEmpty;
        List list;
    };
    const Case cases[] = {
        {"a;;b", ";", true, {"a", "", "b"}},
        {"a;;b", ";", false, {"a", "b"}},
        {"a;", ";", true, {"a"}},
        {"a;", ";", false, {"a"}},
        {";a", ";", true, {"", "a"}},
        {";a", ";", false, {"a"}},
        {"", ";", true, {}},
        {"abc", ";", false, {"abc"}},
        {"$41;$42;", ";", false, {"$41", "$42"}},
        {"1<>2<>>3", "<>", true, {"1", "2", ">3"}},
        // The separator is matched with its letter case.
        {"aXbxc", "x", true, {"aXb", "c"}},
        {"a;b", "", true, {"a;b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s + " split at " + c.sep + (c.allowEmpty ? " with empty" : ""));
        // Starting from a non-empty list shows that SplitText replaces the list rather than
        // appending to it.
        List list{"stale"};
        SplitText(c.s, c.sep, list, c.allowEmpty);
        EXPECT_EQ(list, c.list);
    }
}

}  // namespace
}  // namespace vizmo
