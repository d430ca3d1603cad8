/*
 * Checks ParseDataLine, which splits one logger data line on semicolons or commas and fills a
 * LoadRecord and a TickRange, and also DeviceKindOfMvs and the direct readers of DataLineDecoder.
 * The tests feed literal lines and compare every decoded field. Within one test a record is reused
 * across calls, which shows which fields a later line leaves untouched. The last test runs the
 * decoder's direct readers and TryStrToFloat, TryStrToInt and DateFormat::TryParse on the same
 * texts and requires both sides to give the same result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "base/DateTime.h"
#include "base/NumberParse.h"
#include "viewer/DataLineReader.h"

namespace vizmo {
namespace {

// Builds a day-first pattern with a dot separator to match the dates in the lines below; each
// parsing test builds a fresh one through this helper.
DateFormat DayFirst() {
    DateFormat f;
    f.shortDatePattern = "dd.mm.yyyy";
    f.dateSeparator = '.';
    return f;
}

// Each case gives a full line and the values it must yield. The second case uses comma decimals
// and a time with seconds. In the third case the ninth field, 300, must give flag 44, which is 300
// cut down to the eight-bit flag (300 - 256).
TEST(DataLineReaderTest, DecodesEveryFieldOfSemicolonAndCommaLines) {
    struct Case {
        const char* line;
        DateTime dateTime;
        std::int32_t gtm;
        double t1, t2, t3;
        std::int32_t hum, mvs;
        std::uint8_t erFlag;
    };
    // Gives the date-time serial that all five lines must decode to, with or without seconds.
    const DateTime at = EncodeDateTime(2024, 5, 3, 14, 15, 0);
    const Case cases[] = {
        {"7;03.05.2024 14:15;4;21.5625;-1;127.9375;2748;1;33;", at, 4, 21.5625, -1, 127.9375, 2748,
         1, 33},
        {"7;03.05.2024 14:15:00;-2;21,5625;0,0625;-100;0;204;0;", at, -2, 21.5625, 0.0625, -100, 0,
         204, 0},
        {"7,03.05.2024 14:15,4,21.5,22,23.25,100,0,300", at, 4, 21.5, 22, 23.25, 100, 0, 44},
        // Unreadable numbers: 0 for integers, -100 for temperatures; no
        // ninth field: flag 0.
        {"7;03.05.2024 14:15;x;abc;;1.2.3;12a;;", at, 0, -100, -100, -100, 0, 0, 0},
        {"7;03.05.2024 14:15;4;21.5", at, 4, 21.5, -100, -100, 0, 0, 0},
    };
    for (const Case& c : cases) {
        LoadRecord rec;
        TickRange ticks;
        // ASSERT ends the loop at the first line that fails to decode, because the field checks
        // below would otherwise read a record the line never filled.
        ASSERT_TRUE(ParseDataLine(c.line, DayFirst(), rec, ticks)) << c.line;
        EXPECT_EQ(rec.dateTime, c.dateTime) << c.line;
        // Compares the broken-out parts as one DateTimeParts, so a single message covers both date
        // and time; the seventh member stays 0 on both sides.
        EXPECT_EQ((DateTimeParts{rec.year, rec.month, rec.day, rec.hh, rec.mm, rec.ss, 0}),
                  (DateTimeParts{2024, 5, 3, 14, 15, 0, 0}));
        EXPECT_EQ(rec.gtm, c.gtm) << c.line;
        // Exact equality on doubles holds here because every expected temperature is a short
        // binary fraction, such as 21.5625 = 21 + 9/16.
        EXPECT_EQ(rec.t1, c.t1) << c.line;
        EXPECT_EQ(rec.t2, c.t2) << c.line;
        EXPECT_EQ(rec.t3, c.t3) << c.line;
        EXPECT_EQ(rec.hum, c.hum) << c.line;
        EXPECT_EQ(rec.mvs, c.mvs) << c.line;
        EXPECT_EQ(rec.ErFlag, c.erFlag) << c.line;
    }
}

// One record and one range are reused across calls. This shows that the record keeps its date-time
// when a line's date is unusable, and that the range only grows.
TEST(DataLineReaderTest, RecordCarriesOverWhatALineCannotGive) {
    LoadRecord rec;
    TickRange ticks;
    const DateFormat f = DayFirst();
    // Count 900 is the first positive moisture count, so it sets both ends of the tick range.
    ASSERT_TRUE(ParseDataLine("0;03.05.2024 14:15;4;1;2;3;900;0;0;", f, rec, ticks));
    const DateTime first = rec.dateTime;

    // An unreadable date keeps the previous date-time; its parts are those of 0.
    ASSERT_TRUE(ParseDataLine("1;garbage;4;1;2;3;0;0;0;", f, rec, ticks));
    EXPECT_EQ(rec.dateTime, first);
    EXPECT_EQ(rec.year, 1899);
    // So does a date too early to be a record's (day 2 is 1 January 1900).
    ASSERT_TRUE(ParseDataLine("2;01.01.1900 00:00;4;1;2;3;-5;0;0;", f, rec, ticks));
    EXPECT_EQ(rec.dateTime, first);
    EXPECT_EQ(rec.year, 1900);
    // Fewer than two fields: not decoded at all.
    rec.hum = 77;
    // A line with no separator is a single field. Returning false must leave the record as it was,
    // which the sentinel hum of 77 checks.
    EXPECT_FALSE(ParseDataLine("File is empty", f, rec, ticks));
    EXPECT_FALSE(ParseDataLine("", f, rec, ticks));
    EXPECT_EQ(rec.hum, 77);

    // Count 3000 raises maxTick. The earlier counts, 0 and -5, left the range at 900..900.
    ASSERT_TRUE(ParseDataLine("3;03.05.2024 14:30;4;1;2;3;3000;0;0;", f, rec, ticks));
    // Only positive counts widen the moisture range.
    EXPECT_EQ(ticks.minTick, 900);
    EXPECT_EQ(ticks.maxTick, 3000);
}

TEST(DataLineReaderTest, FieldCountDecidesWhatIsDecoded) {
    struct Case {
        const char* line;
        bool decoded;
        std::uint8_t erFlag;
    };
    // A trailing separator ends the last field; it does not add one.
    for (const Case c :
         {Case{"a;", false, 0}, Case{";", false, 0}, Case{";;", true, 0},
          Case{"0;x;1;2;3;4;5;6;", true, 0}, Case{"0;x;1;2;3;4;5;6;7", true, 7},
          Case{"0;x;1;2;3;4;5;6;9;a;b;c;d;e;", true, 9}, Case{"0,x,1,2,3,4,5,6,8,", true, 8}}) {
        LoadRecord rec;
        // Sets ErFlag to 99 beforehand, so a line that is not decoded can be told apart from one
        // that decoded a zero flag.
        rec.ErFlag = 99;
        TickRange ticks;
        // One trailing separator is dropped before fields are counted. So ";;" gives two empty
        // fields and decodes, while ";" gives one field and does not. A ninth field sets the flag,
        // and any fields after it are ignored.
        EXPECT_EQ(ParseDataLine(c.line, DayFirst(), rec, ticks), c.decoded) << c.line;
        EXPECT_EQ(rec.ErFlag, c.decoded ? c.erFlag : 99) << c.line;
    }
}

// Values up to 200 (here -1, 1 and 200) give dVizmo3, and 202 to 207 give one kind each. For 256
// the expected result is the raw enumerator value 56.
TEST(DataLineReaderTest, DeviceKindFromMvs) {
    struct Case {
        std::int32_t mvs;
        LoggerKind kind;
    };
    for (const Case& c : {Case{-1, LoggerKind::dVizmo3}, Case{1, LoggerKind::dVizmo3},
                          Case{200, LoggerKind::dVizmo3}, Case{202, LoggerKind::dVizmo4},
                          Case{203, LoggerKind::dVadlec}, Case{204, LoggerKind::dTempOnly},
                          Case{205, LoggerKind::dAD}, Case{206, LoggerKind::dAdMicro},
                          Case{207, LoggerKind::d97}, Case{256, static_cast<LoggerKind>(56)}})
        EXPECT_EQ(DeviceKindOfMvs(c.mvs), c.kind) << c.mvs;
}

// The loader reads common shapes directly; it must agree with the general
// readers on every text, common or not.
TEST(DataLineReaderTest, DirectReadingAgreesWithTheGeneralReaders) {
    // Compares sign bits as well as values, because plain == treats 0 and -0 as equal. With this
    // check, "-0" must give -0 from both readers.
    const auto same = [](double a, double b) {
        return a == b && std::signbit(a) == std::signbit(b);
    };
    for (const char* t : {"21.5625", "21,5625", "-100", "-0", "0.1", "21.", ".5", "1e3", "-",
                          "21.5.6", "", " 21.5", "21.5 ", "1.234,5", "abc", "+3", "0,0625",
                          "123456789012345678901234567890123", "00012.50"}) {
        const std::string s(t);
        // Hands the general reader a comma as decimal separator whenever the text contains one,
        // and a dot otherwise; so "1.234,5" is read with a comma.
        const char sep = s.find(',') != std::string::npos ? ',' : '.';
        double expected = -100;
        // When TryStrToFloat rejects the text, the expected value is set to -100, the value
        // ReadTemperature gives for an unreadable temperature. Resetting it means the check does
        // not depend on what the failed call left in the variable.
        if (!TryStrToFloat(s, expected, sep)) expected = -100;
        EXPECT_TRUE(same(DataLineDecoder::ReadTemperature(s), expected)) << t;
    }
    for (const char* t : {"12", "-12", "+12", " 12", "$FF", "0x10", "12 ", "", "-", "007",
                          "999999999", "2147483647", "2147483648", "-2147483648", "1234567890"}) {
        std::int32_t expected = 0, got = 0;
        const bool ok = TryStrToInt(t, expected);
        // The success flags must match for every text, but the integer itself is compared only
        // when the general reader accepts the text.
        EXPECT_EQ(DataLineDecoder::ReadInt(t, got), ok) << t;
        if (ok) {
            EXPECT_EQ(got, expected) << t;
        }
    }

    struct Pattern {
        const char* shortPattern;
        char separator;
    };
    // Four patterns are tried: day first, month first with slashes, year first, and the incomplete
    // "mm.yyyy.". Each text is built with the pattern's own separator, so the same shapes are
    // tried under every order.
    for (const Pattern p : {Pattern{"dd.mm.yyyy", '.'}, Pattern{"mm/dd/yyyy", '/'},
                            Pattern{"yyyy.mm.dd", '.'}, Pattern{"mm.yyyy.", '.'}}) {
        DateFormat f;
        f.shortDatePattern = p.shortPattern;
        f.dateSeparator = p.separator;
        // The decoder is built from the same DateFormat that TryParse uses, so any difference in
        // result comes from the reading path alone.
        DataLineDecoder decoder(f);
        const std::string s(1, p.separator);
        for (const std::string& t :
             {"05" + s + "03" + s + "2024 14:00", "5" + s + "3" + s + "2024 4:05:09",
              "2024" + s + "03" + s + "05 14:00", "2024" + s + "3" + s + "5 23:59:59",
              "05" + s + "03" + s + "24 14:00", " 05" + s + "03" + s + "2024 14:00",
              "05" + s + "03" + s + "2024  14:00", "31" + s + "02" + s + "2024 14:00",
              "05" + s + "03" + s + "2024 24:00", "05" + s + "03" + s + "2024 2:00 PM",
              "05" + s + "03" + s + "2024", "05" + s + "03" + s + "2024 14:00:00.5",
              "05" + s + "03" + s + "2024 14:00:", "005" + s + "03" + s + "2024 14:00",
              "05" + s + "04" + s + "2024 14:00", "12" + s + "31" + s + "2024 00:00"}) {
            DateTime expected = 0, got = 0;
            const bool ok = f.TryParse(t, expected);
            EXPECT_EQ(decoder.ReadDateTime(t, got), ok) << p.shortPattern << " " << t;
            if (ok) {
                EXPECT_EQ(got, expected) << p.shortPattern << " " << t;
            }
        }
    }
}

}  // namespace
}  // namespace vizmo
