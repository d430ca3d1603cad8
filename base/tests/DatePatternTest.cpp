/*
 * Checks the date and time pattern writer and readers against fixed expected texts. FormatDateTime
 * turns a DateTime into text using a pattern and a FormatSettings. TryParseDateTime, ParseDateTime
 * and TryParseDate read text back using a short date pattern and separators. Most formatting cases
 * use the single moment kMorning under dottedSettings, so every expected string can be worked out
 * by hand. The last test writes texts and reads them back, showing that both directions agree for
 * each field order.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/DatePattern.h"
#include "base/Errors.h"
#include "base/FormatSettings.h"

namespace vizmo {
namespace {

// In these settings a '/' in a pattern comes out as '.', while ':' stays ':', so each expected
// string shows which characters came from the settings. The short date is day first, which the
// 'ddddd' and 'c' cases rely on.
FormatSettings dottedSettings() {
    FormatSettings fs;
    fs.dateSeparator = '.';
    fs.timeSeparator = ':';
    fs.shortDatePattern = "dd/mm/yyyy";
    fs.longTimePattern = "hh:nn:ss";
    return fs;
}

// One pattern and the exact text FormatDateTime must return for kMorning.
struct FormatCase {
    const char* pattern;
    const char* want;
};

// Sunday 17 March 2024, 08:05:09.042.
const DateTime kMorning = EncodeDateTime(2024, 3, 17, 8, 5, 9, 42);

// Digits outside fields are copied, so in '20yy' the 20 is kept and 'yy' adds 24, giving 2024. An
// unquoted '/' is written as the date separator, as '17.03.2024' for 'dd/mm/yyyy' shows. Field
// letters ignore case. In 'hh:nn:mm' the last field is the month 03, because the letter field
// before it is minutes, not an hour. 'mmm' right after an hour gives two-digit minutes.
TEST(DatePatternTest, FieldsLiteralsAndSeparators) {
    const FormatCase cases[] = {
        {"20yy'/'mm'/'dd,HH:MM:SS", "2024/03/17,08:05:09"},
        {"yyyy.mm.dd hh:nn", "2024.03.17 08:05"},
        {"dd/mm/yyyy", "17.03.2024"},
        {"YYYY-MM-DD", "2024-03-17"},
        {"d/m/yy", "17.3.24"},
        {"y yyy yyyyy", "24 2024 2024"},
        {"mmm mmmm MMMMM", "Mar March March"},
        {"ddd dddd", "Sun Sunday"},
        {"h:n:s", "8:5:9"},
        {"hhh:nnn:sss", "08:05:09"},
        {"z zz zzz zzzz", "42 42 042 042"},
        // Minutes only when the previous letter field is an hour.
        {"hh'h'mm", "08h05"},
        {"hh mm", "08 05"},
        {"mm hh", "03 08"},
        {"hh:nn:mm", "08:05:03"},
        {"ss:mm", "09:03"},
        {"hh:mmm", "08:05"},
        // Quoted text is copied without the quotes; an open quote runs to the end.
        {"'yyyy' yyyy \"mm\" mm", "yyyy 2024 mm 03"},
        {"'it''s'", "its"},
        {"\"a'b\" yy", "a'b 24"},
        {"yyyy 'hh:nn", "2024 hh:nn"},
        {"yyyy-mm-dd'T'hh", "2024-03-17T08"},
        {"[yyyy] #1 %", "[2024] #1 %"},
        {"ddddd", "17.03.2024"},
        {"c", "17.03.2024 08:05:09"},
        {"t", "08:05:09"},
        {"tt", "08:05:09"},
        {"aaa aaaa", "Sun Sunday"},
        {"", ""},
    };
    const FormatSettings fs = dottedSettings();
    for (const FormatCase& c : cases) {
        // The pattern is streamed into the failure message so a mismatch names its case.
        EXPECT_EQ(FormatDateTime(c.pattern, kMorning, fs), c.want) << "pattern " << c.pattern;
    }
}

// A marker switches every hour field in the pattern to a 12-hour clock. Two-part markers keep the
// case written in the pattern, while 'ampm' writes upper case. Hour 0 is written as 12 AM and hour
// 12 as 12 pm. A lone 'a' is not a marker, so 'hh:nn a' stays on the 24-hour clock.
TEST(DatePatternTest, HalfDayMarkersSwitchToTwelveHours) {
    struct Case {
        int hour, minute;
        const char* pattern;
        const char* want;
    };
    const Case cases[] = {
        {8, 5, "hh:nn am/pm", "08:05 am"},
        {20, 30, "h:nn am/pm", "8:30 pm"},
        {20, 30, "h:nn AM/PM", "8:30 PM"},
        {20, 30, "h:nn Am/Pm", "8:30 Pm"},
        {20, 30, "h:nn a/p", "8:30 p"},
        {8, 30, "h:nn A/P", "8:30 A"},
        {20, 30, "hh:nn:ss ampm", "08:30:00 PM"},
        {0, 15, "h:nn ampm", "12:15 AM"},
        {12, 0, "h:nn am/pm", "12:00 pm"},
        // The marker decides for the whole pattern, even when written first.
        {20, 30, "ampm hh:mm", "PM 08:30"},
        // A quoted marker is only text and leaves the 24-hour clock alone.
        {20, 30, "hh:nn 'am/pm'", "20:30 am/pm"},
        {20, 30, "hh:nn a", "20:30 a"},
    };
    const FormatSettings fs = dottedSettings();
    for (const Case& c : cases) {
        const DateTime dt = EncodeDateTime(2024, 3, 17, c.hour, c.minute, 0);
        EXPECT_EQ(FormatDateTime(c.pattern, dt, fs), c.want) << "pattern " << c.pattern;
    }
    // A marker inside the settings' long time pattern applies to the time part of 'c', so 20:30
    // comes out as 8:30 PM.
    FormatSettings twelve = fs;
    twelve.longTimePattern = "h:nn AMPM";
    EXPECT_EQ(FormatDateTime("c", EncodeDateTime(2024, 3, 17, 20, 30, 0), twelve),
              "17.03.2024 8:30 PM");
}

// Separators come from the settings passed in, not from the pattern characters. Here '/' becomes
// '-' and ':' becomes '.'.
TEST(DatePatternTest, UsesTheSettingsGivenAndTheRoundedValue) {
    FormatSettings fs = dottedSettings();
    fs.dateSeparator = '-';
    fs.timeSeparator = '.';
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", kMorning, fs), "2024-03-17 08.05");
    // Midnight leaves the time out of c.
    EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 3, 17), fs), "17-03-2024");
    // A value a hair before midnight is written as the next day, like it decodes.
    const DateTime almostMidnight = EncodeDate(2024, 12, 31) + (86400000.0 - 0.3) / 86400000.0;
    // 0.3 ms before midnight rounds to a whole day of milliseconds, so every field rolls over, the
    // year included.
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss.zzz", almostMidnight, fs),
              "2025-01-01 00.00.00.000");
    // -1.25 is day -1 (29 Dec 1899) plus a quarter day counted forward, so the time is 06:00
    // rather than 18:00.
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", -1.25, fs), "1899-12-29 06.00");
    // A settings pattern that refers to itself stops instead of recursing.
    fs.shortDatePattern = "c";
    EXPECT_NO_THROW(FormatDateTime("c", kMorning, fs));
}

// With no settings argument, FormatDateTime reads the program-wide settings. Both strings are made
// before the saved settings are put back and are checked only afterwards, so a failed expectation
// cannot leave the changed settings in place for later tests.
TEST(DatePatternTest, DefaultsToTheProgramWideSettings) {
    const FormatSettings saved = CurrentFormatSettings();
    FormatSettings fs = dottedSettings();
    fs.dateSeparator = '/';
    fs.shortDatePattern = "mm/dd/yyyy";
    SetFormatSettings(fs);
    const std::string shown = FormatDateTime("c", kMorning);
    const std::string dated = FormatDateTime("dd/mm/yy", kMorning);
    SetFormatSettings(saved);
    EXPECT_EQ(shown, "03/17/2024 08:05:09");
    EXPECT_EQ(dated, "17/03/24");
}

// The text to read, the short date pattern that fixes the field order, both separators, and the
// parts expected after decoding.
struct ParseCase {
    const char* text;
    const char* shortDate;
    char dateSep;
    char timeSep;
    DateTimeParts want;
};

// Date fields are read in the order the short date pattern gives, and quoted literal text in that
// pattern is not expected in the input. A time may follow after whitespace. A two-digit year of 49
// reads as 2049 and 50 as 1950, while a four-digit '0024' stays year 24. A millisecond field of
// '7' means 7, not 700. A marker before or after the time makes 12 AM hour 0 and 2 PM hour 14.
TEST(DatePatternTest, ReadsDatesInThePatternsFieldOrder) {
    const ParseCase cases[] = {
        {"05.03.2024", "dd.mm.yyyy", '.', ':', {2024, 3, 5, 0, 0, 0, 0}},
        {"03/05/2024 14:00", "mm/dd/yyyy", '/', ':', {2024, 3, 5, 14, 0, 0, 0}},
        {"2024/03/05 14:00:30", "yyyy/mm/dd", '/', ':', {2024, 3, 5, 14, 0, 30, 0}},
        {"2024-3-5 7:08", "'date' yyyy-m-d", '-', ':', {2024, 3, 5, 7, 8, 0, 0}},
        {"  5.3.24   ", "d.m.yy", '.', ':', {2024, 3, 5, 0, 0, 0, 0}},
        {"5.3.49", "d.m.yy", '.', ':', {2049, 3, 5, 0, 0, 0, 0}},
        {"5.3.50", "d.m.yy", '.', ':', {1950, 3, 5, 0, 0, 0, 0}},
        {"5.3.0024", "d.m.yyyy", '.', ':', {24, 3, 5, 0, 0, 0, 0}},
        {"29.02.2024", "dd.mm.yyyy", '.', ':', {2024, 2, 29, 0, 0, 0, 0}},
        {"29.02.2000", "dd.mm.yyyy", '.', ':', {2000, 2, 29, 0, 0, 0, 0}},
        {"05.03.2024 14:05:09.250", "dd.mm.yyyy", '.', ':', {2024, 3, 5, 14, 5, 9, 250}},
        {"05.03.2024 14.05.09.7", "dd.mm.yyyy", '.', '.', {2024, 3, 5, 14, 5, 9, 7}},
        {"05.03.2024\t23:59:59", "dd.mm.yyyy", '.', ':', {2024, 3, 5, 23, 59, 59, 0}},
        {"05.03.2024 2:05 PM", "dd.mm.yyyy", '.', ':', {2024, 3, 5, 14, 5, 0, 0}},
        {"05.03.2024 02:05:09pm", "dd.mm.yyyy", '.', ':', {2024, 3, 5, 14, 5, 9, 0}},
        {"05.03.2024 12:00 AM", "dd.mm.yyyy", '.', ':', {2024, 3, 5, 0, 0, 0, 0}},
        {"05.03.2024 12:00 pm", "dd.mm.yyyy", '.', ':', {2024, 3, 5, 12, 0, 0, 0}},
        {"05.03.2024 AM 11:15", "dd.mm.yyyy", '.', ':', {2024, 3, 5, 11, 15, 0, 0}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        // -1 is none of the expected values, so what gets decoded must have come from the parse.
        DateTime dt = -1;
        ASSERT_TRUE(TryParseDateTime(c.text, c.shortDate, c.dateSep, "hh:nn:ss", c.timeSep, dt));
        EXPECT_EQ(DecodeDateTime(dt), c.want);
        // The throwing form must yield exactly the value the Try form stored.
        EXPECT_EQ(ParseDateTime(c.text, c.shortDate, c.dateSep, "hh:nn:ss", c.timeSep), dt);
    }
}

// Every text must be refused. Among them are a wrong separator, a day past its month's end, 29 Feb
// 1900, a year above 9999, hour 24, minute or second 60, a field missing after a separator, four
// millisecond digits, trailing words, a marked hour outside 1-12, two markers, and a time with no
// whitespace before it.
TEST(DatePatternTest, RejectsGarbageAndInvalidDates) {
    const char* texts[] = {
        "",
        "   ",
        "garbage",
        "05.03",
        "05.03.",
        "05.03.2024x",
        "05/03/2024",
        "30.02.2024",
        "29.02.2023",
        "29.02.1900",
        "31.04.2024",
        "00.03.2024",
        "05.13.2024",
        "05.03.10000",
        "-5.03.2024",
        "05.03.2024 24:00",
        "05.03.2024 14:60",
        "05.03.2024 14:05:60",
        "05.03.2024 14",
        "05.03.2024 14:",
        "05.03.2024 14:05:",
        "05.03.2024 14:05:09.",
        "05.03.2024 14:05:09.1234",
        "05.03.2024 14:05 extra",
        "05.03.2024 13:00 PM",
        "05.03.2024 0:30 AM",
        "05.03.2024 AM 1:00 PM",
        "05.03.202414:00",
        "05.03.2024 14/05",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        DateTime dt = 42;
        EXPECT_FALSE(TryParseDateTime(text, "dd.mm.yyyy", '.', "hh:nn:ss", ':', dt));
        // Starting at 42 shows a failed parse never writes its output.
        EXPECT_EQ(dt, 42);
    }
    // The settings overload throws ConvertError, and its message quotes the whole input.
    try {
        ParseDateTime("31.02.2024 10:00", dottedSettings());
        ADD_FAILURE() << "no exception";
    } catch (const ConvertError& e) {
        EXPECT_STREQ(e.what(), "'31.02.2024 10:00' is not a valid date and time");
    }
}

TEST(DatePatternTest, DateOnlyReaderRefusesATime) {
    DateTime dt = 0;
    // Surrounding spaces are trimmed. A following time, or a day that does not exist, makes the
    // date-only reader fail.
    ASSERT_TRUE(TryParseDate(" 03/05/2024 ", "mm/dd/yyyy", '/', dt));
    EXPECT_EQ(dt, EncodeDate(2024, 3, 5));
    EXPECT_FALSE(TryParseDate("03/05/2024 10:00", "mm/dd/yyyy", '/', dt));
    EXPECT_FALSE(TryParseDate("02/30/2024", "mm/dd/yyyy", '/', dt));
}

// What the data files write must read back with the same settings, whatever
// the field order; 5 March is used because its day and month can be swapped.
TEST(DatePatternTest, WrittenTextsReadBack) {
    // One set of writer and reader settings, covering day-first, month-first and year-first orders
    // with different separators and 12-hour markers.
    struct Case {
        const char* shortDate;
        char dateSep;
        const char* longTime;
        char timeSep;
    };
    const Case cases[] = {
        {"dd/mm/yyyy", '.', "hh:nn:ss", ':'},     {"mm/dd/yyyy", '/', "hh:nn:ss AMPM", ':'},
        {"yyyy/mm/dd", '-', "hh:nn:ss.zzz", ':'}, {"d/m/yy", '/', "h:nn:ss am/pm", ':'},
        {"yyyy/m/d", '.', "hh:nn:ss", '.'},
    };
    // These moments were chosen for hour edges. Midnight and 22:00 exercise the 12-hour forms, and
    // 2031 and 2001 check that two-digit years '31' and '01' read back in the 2000s.
    const DateTime moments[] = {
        EncodeDateTime(2024, 3, 5, 0, 0, 0),   EncodeDateTime(2024, 3, 5, 12, 0, 1),
        EncodeDateTime(2024, 3, 5, 22, 0, 0),  EncodeDateTime(2031, 12, 31, 23, 59, 59),
        EncodeDateTime(2001, 1, 9, 0, 30, 15),
    };
    for (const Case& c : cases) {
        FormatSettings fs;
        fs.shortDatePattern = c.shortDate;
        fs.dateSeparator = c.dateSep;
        fs.longTimePattern = c.longTime;
        fs.timeSeparator = c.timeSep;
        for (DateTime moment : moments) {
            // The text is the short date and the long time joined by a space, the shape the reader
            // splits on.
            const std::string text =
                FormatDateTime(std::string(c.shortDate) + " " + c.longTime, moment, fs);
            SCOPED_TRACE(text);
            DateTime back = -1;
            ASSERT_TRUE(TryParseDateTime(text, fs, back));
            // Parts are compared instead of raw doubles, so only the decoded fields must match.
            EXPECT_EQ(DecodeDateTime(back), DecodeDateTime(moment));
        }
    }
    // The same digits mean different days under different orders.
    EXPECT_EQ(ParseDateTime("03/05/2024", "dd/mm/yyyy", '/', "", ':'), EncodeDate(2024, 5, 3));
    EXPECT_EQ(ParseDateTime("03/05/2024", "mm/dd/yyyy", '/', "", ':'), EncodeDate(2024, 3, 5));
}

}  // namespace
}  // namespace vizmo
