#include <gtest/gtest.h>

#include <string>

#include "protocol/FieldReaders.h"

namespace vizmo {
namespace {

TEST(FieldReadersTest, FieldsReadOrFallBackToTheirFailureValue) {
    struct Case {
        std::string text;
        int start;
        int count;
        int decByte, hexByte, hexInt, decInt;
    };
    const Case cases[] = {
        {"xx12yy", 3, 2, 12, 0x12, 0x12, 12},
        {"@M=A8", 4, 2, 0, 0xA8, 0xA8, 2000},
        {"@M=a8", 4, 2, 0, 0xA8, 0xA8, 2000},
        {"=$1F", 2, 3, 31, 0, 0, 31},              // a decimal field takes "$" as hexadecimal
        {"300", 1, 3, 300 & 0xFF, 0, 0x300, 300},  // bytes keep the low 8 bits
        {"= 7", 2, 2, 7, 0, 0, 7},                 // blanks before a decimal number are fine
        {"=-7", 2, 2, 0xF9, 0, 0, -7},
        {"12", 2, 5, 2, 2, 2, 2},     // cut at the end of the text
        {"12", 3, 2, 0, 0, 0, 2000},  // past the end: empty field
        {"12", 0, 1, 1, 1, 1, 1},     // a start below 1 counts as 1
        {"", 1, 2, 0, 0, 0, 2000},
        {"1 ", 1, 2, 0, 0, 0, 2000},  // nothing may follow the digits
        {"GG", 1, 2, 0, 0, 0, 2000},
        {"0x", 1, 2, 0, 0, 0, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " @" + std::to_string(c.start) + "," + std::to_string(c.count));
        EXPECT_EQ(ReadDecByte(c.text, c.start, c.count), c.decByte);
        EXPECT_EQ(ReadHexByte(c.text, c.start, c.count), c.hexByte);
        EXPECT_EQ(ReadHexInt(c.text, c.start, c.count), c.hexInt);
        EXPECT_EQ(ReadDecInt(c.text, c.start, c.count), c.decInt);
    }
}

TEST(FieldReadersTest, ReadAddressTakesThreeHexBytesAfterTheDollar) {
    EXPECT_EQ(ReadAddress("S=$01A2F8"), 0x01A2F8u);
    EXPECT_EQ(ReadAddress("@P=$3FFFF8"), 0x3FFFF8u);
    EXPECT_EQ(ReadAddress("@B=$800100"), 0x800100u);
    EXPECT_EQ(ReadAddress("@B=$80ZZ00"), 0x800000u);  // a bad byte counts as 0
    EXPECT_EQ(ReadAddress("@B=$01"), 0x010000u);
    EXPECT_EQ(ReadAddress("@."), 0u);
    EXPECT_EQ(ReadAddress(""), 0u);
}

TEST(FieldReadersTest, TempFromCodeIsTwelveBitTwosComplementInSixteenths) {
    const struct {
        int code;
        double celsius;
    } cases[] = {
        {0x190, 25.0},   {0xFFF, -0.0625}, {0x800, -128.0}, {0x7FF, 127.9375},
        {0x000, 0.0},    {0x001, 0.0625},  {0xF90, -7.0},   {0x1190, 25.0},  // high bits ignored
        {0x15A, 21.625},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(TempFromCode(c.code), c.celsius) << std::hex << c.code;
    }
}

}  // namespace
}  // namespace vizmo
