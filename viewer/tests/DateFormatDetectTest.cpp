#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/Errors.h"
#include "viewer/DateFormatDetect.h"

namespace vizmo {
namespace {

// Data lines whose date-time texts are `first` for line 0, `day2` for line
// 96 and `rest` elsewhere; `count` lines in all.
std::vector<std::string> Lines(const std::string& first, const std::string& day2,
                               const std::string& rest, std::size_t count) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& dt = i == 0 ? first : (i == 96 ? day2 : rest);
        lines.push_back(std::to_string(i) + ";" + dt + ";4;21.5;-1;-100;1200;0;0;");
    }
    return lines;
}

TEST(DateFormatDetectTest, RecognisesTheOrderFromValuesAndFromTheChangingDay) {
    struct Case {
        const char* first;
        const char* day2;
        std::size_t count;
        const char* shortPattern;  // nullptr: no result
        char separator;
        const char* last = nullptr;  // the last line's, when not `first`
    };
    const Case cases[] = {
        // Line 96 changes the first part: day first.
        {"03.05.2024 14:00", "04.05.2024 14:00", 200, "dd.mm.yyyy", '.'},
        // The same change on the last line is never examined.
        {"03.05.2024 14:00", "04.05.2024 14:00", 97, nullptr, 0},
        // A part above 12 settles it on line 0.
        {"15/03/2024 14:00:00", "15/03/2024 14:00:00", 200, "dd/mm/yyyy", '/'},
        {"03/15/2024 14:00", "03/15/2024 14:00", 200, "mm/dd/yyyy", '/'},
        {"2024.03.15 14:00", "2024.03.15 14:00", 200, "yyyy.mm.dd", '.'},
        // Year first, changing last part.
        {"2024.03.05 14:00", "2024.03.06 14:00", 200, "yyyy.mm.dd", '.'},
        // Nothing above 12, nothing changing: left to the guess.
        {"2024/03/05 14:00", "2024/03/05 14:00", 200, nullptr, 0},
        {"03/05/2024 14:00", "03/05/2024 14:00", 200, nullptr, 0},
        // A part that is no number ends the detection.
        {"03.May.2024 14:00", "04.May.2024 14:00", 200, nullptr, 0},
        // A two-digit year above 12 and the changing day both look like the
        // day; no order has two days.
        {"05.03.24 14:00", "06.03.24 14:00", 200, nullptr, 0},
        {"05.03.24 14:00", "05.03.24 14:00", 200, nullptr, 0},
        // A month that changed by line 96 is taken for the day: year first
        // gives "mm.yyyy.dd", which cannot read the first date...
        {"2024.03.05 08:00", "2024.04.06 08:00", 200, nullptr, 0},
        // ... and with month first both the month and the day changed, which
        // says nothing: the last line's day above 12 decides, and without
        // one the changing month is still taken for the day.
        {"03/05/2024 08:00", "04/06/2024 08:00", 229, "mm/dd/yyyy", '/', "05/20/2024 08:00"},
        {"03/05/2024 08:00", "04/06/2024 08:00", 229, "dd/mm/yyyy", '/', "05/12/2024 08:00"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = Lines(c.first, c.day2, c.first, c.count);
        if (c.last) lines.back() = Lines(c.last, c.last, c.last, 1).front();
        const std::optional<DateFormat> f = DetectDateFormat(lines);
        if (!c.shortPattern) {
            EXPECT_FALSE(f) << c.first << " / " << c.count;
            continue;
        }
        ASSERT_TRUE(f) << c.first;
        EXPECT_EQ(f->shortDatePattern, c.shortPattern) << c.first;
        EXPECT_EQ(f->dateSeparator, c.separator) << c.first;
        EXPECT_EQ(f->longTimePattern, "hh:nn:ss");
        EXPECT_EQ(f->longDatePattern, std::string(c.shortPattern) + " hh:nn:ss");
        EXPECT_EQ(f->timeSeparator, ':');
    }

    const auto ampm =
        DetectDateFormat(Lines("03/15/2024 02:00:00 PM", "x", "03/15/2024 02:00:00 PM", 3));
    ASSERT_TRUE(ampm);
    EXPECT_EQ(ampm->longTimePattern, "hh:nn:ss AMPM");
    EXPECT_EQ(ampm->longDatePattern, "mm/dd/yyyy hh:nn:ss AMPM");
}

// Three records a day from 5 March 2024 00:00 to 10 April 16:00: line 96,
// a month on, has both the day and the month changed, and no date the
// sampling looks at has a part above 12.
std::vector<std::string> EightHourly(bool monthFirst) {
    std::vector<std::string> lines;
    const DateTime start = EncodeDate(2024, 3, 5);
    for (int i = 0; i < 111; ++i) {
        int y = 0, m = 0, d = 0;
        DecodeDate(start + i / 3, y, m, d);
        char text[32];
        std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:00", monthFirst ? m : d,
                      monthFirst ? d : m, y, (i % 3) * 8);
        lines.push_back(std::to_string(i) + ";" + text + ";4;21.5;-1;-100;1200;0;0;");
    }
    return lines;
}

TEST(DateFormatDetectTest, AnOpenOrderIsSettledByTheFirstDayAboveTwelve) {
    // Hands out the lines and counts how many were asked for.
    std::size_t handed = 0;
    const auto source = [&handed](const std::vector<std::string>& lines) {
        handed = 0;
        return LineSource([&handed, &lines](std::string_view& line) {
            if (handed >= lines.size()) return false;
            line = lines[handed++];
            return true;
        });
    };
    for (const bool monthFirst : {true, false}) {
        const std::vector<std::string> lines = EightHourly(monthFirst);
        ASSERT_EQ(DateTimeTextOf(lines.back()),
                  monthFirst ? "04/10/2024 16:00" : "10/04/2024 16:00");
        const char* want = monthFirst ? "mm/dd/yyyy" : "dd/mm/yyyy";
        std::optional<DateFormat> f = DetectDateFormat(lines);
        ASSERT_TRUE(f) << want;
        EXPECT_EQ(f->shortDatePattern, want);

        // Read as far as 13 March 00:00, line 24, and no further.
        f = DetectDateFormat(LineSample::FromLines(lines), source(lines));
        ASSERT_TRUE(f) << want;
        EXPECT_EQ(f->shortDatePattern, want);
        EXPECT_EQ(handed, 25u) << want;
    }

    // A sample that settles the order reads nothing more.
    const std::vector<std::string> quarterHourly =
        Lines("03.05.2024 14:00", "04.05.2024 14:00", "03.05.2024 14:00", 200);
    const std::optional<DateFormat> f =
        DetectDateFormat(LineSample::FromLines(quarterHourly), source(quarterHourly));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->shortDatePattern, "dd.mm.yyyy");
    EXPECT_EQ(handed, 0u);
}

TEST(DateFormatDetectTest, LinesWithoutADateArePassedOver) {
    // The store writes an empty line for a record it cannot date; at line 96
    // it is skipped like any line that tells nothing, and line 192 decides.
    std::vector<std::string> lines = Lines("03.05.2024 14:00", "", "03.05.2024 14:00", 300);
    lines[96] = "";
    lines[192] = Lines("05.05.2024 14:00", "", "", 1).front();
    const std::optional<DateFormat> f = DetectDateFormat(lines);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->shortDatePattern, "dd.mm.yyyy");

    // The last line that has a date is the one that must read.
    lines.back() = "";
    lines[298] = Lines("05.13.2024 14:00", "", "", 1).front();
    EXPECT_FALSE(DetectDateFormat(lines));

    // Without a date on line 0 there is nothing to compare with.
    lines[0] = "0;";
    EXPECT_FALSE(DetectDateFormat(lines));
}

TEST(DateFormatDetectTest, UnusableDatesAndTimesRaise) {
    try {
        DetectDateFormat(Lines("2024-03-05 14:00", "", "2024-03-05 14:00", 200));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot find separator");
    }
    EXPECT_THROW(DetectDateFormat(Lines("03.05.2024 xx:00", "", "03.05.2024 14:00", 200)),
                 ConvertError);
    EXPECT_THROW(FindChangingPart("20240305", "20240306"), std::runtime_error);
}

TEST(DateFormatDetectTest, GuessFromOneDateTimeText) {
    struct Case {
        const char* text;
        const char* shortPattern;
        char separator;
        const char* longTime;
        const char* longDate;
    };
    const DateFormat base;
    const Case cases[] = {
        {"2024/03/05 14:00", "yyyy/mm/dd", '/', "hh:nn:ss", "yyyy/mm/dd hh:nn:ss"},
        {"2024.03.05 2:00 PM", "yyyy.mm.dd", '.', "hh:nn:ss AMPM", "yyyy.mm.dd hh:nn:ss AMPM"},
        {"03/05/2024 14:00", "mm/dd/yyyy", '/', "hh:nn", "mm/dd/yyyy hh:nn"},
        {"03.05.2024 2:00:00 AM", "mm.dd.yyyy", '.', "hh:nn:ss AMPM", "mm/dd/yyyy hh:nn:ss AMPM"},
        // Year in the middle or nowhere, or no separator: only separators change.
        {"03.2024.05 14:00", "dd.mm.yyyy", '.', "hh:nn:ss", "dd.mm.yyyy hh:nn:ss"},
        {"03/05/24 14:00", "dd.mm.yyyy", '/', "hh:nn:ss", "dd.mm.yyyy hh:nn:ss"},
        {"2024-03-05 14:00", "dd.mm.yyyy", '.', "hh:nn:ss", "dd.mm.yyyy hh:nn:ss"},
    };
    for (const Case& c : cases) {
        const DateFormat f = GuessDateFormat(c.text, base);
        EXPECT_EQ(f.shortDatePattern, c.shortPattern) << c.text;
        EXPECT_EQ(f.dateSeparator, c.separator) << c.text;
        EXPECT_EQ(f.longTimePattern, c.longTime) << c.text;
        EXPECT_EQ(f.longDatePattern, c.longDate) << c.text;
    }
    // The guesses read what they were guessed from.
    DateTime dt = 0;
    ASSERT_TRUE(GuessDateFormat("2024/03/05 14:00").TryParse("2024/03/05 14:00", dt));
    EXPECT_EQ(dt, EncodeDateTime(2024, 3, 5, 14, 0, 0));
    ASSERT_TRUE(GuessDateFormat("03/05/2024 14:00").TryParse("03/05/2024 14:00", dt));
    EXPECT_EQ(dt, EncodeDateTime(2024, 3, 5, 14, 0, 0));
}

TEST(DateFormatDetectTest, ChangingPartAndTimeText) {
    struct Change {
        const char* first;
        const char* other;
        int part;
    };
    for (const Change& c :
         {Change{"03.05.2024", "04.05.2024", 0}, Change{"2024.03.05", "2024.03.06", 2},
          Change{"03/05/2024", "03/06/2024", 1},
          Change{"03.05.2024", "03.05.2025", -1},  // four characters
          Change{"03.05.2024", "03.05.2024", -1},
          Change{"03.05.2024", "03.x.2025", -1}})  // numbers stop at "x"
        EXPECT_EQ(FindChangingPart(c.first, c.other), c.part) << c.first << " " << c.other;

    EXPECT_EQ(ParseTimeText("14:05"), EncodeTime(14, 5, 0));
    EXPECT_EQ(ParseTimeText("2:30:15 PM"), EncodeTime(2, 30, 15));  // the marker is dropped
    for (const char* bad : {"25:00", "14", "", "ab:cd", "14:05:00.5"})
        EXPECT_THROW(ParseTimeText(bad), ConvertError) << bad;
}

TEST(DateFormatDetectTest, FieldSeparatorIsTheMoreFrequentOne) {
    EXPECT_EQ(FieldSeparatorOf("0;03.05.2024 14:00;4;21,5;21,5;-100;1200;0;0;"), ';');
    EXPECT_EQ(FieldSeparatorOf("0,03.05.2024 14:00,4,21.5,21.5,-100,1200,0,0"), ',');
    EXPECT_EQ(FieldSeparatorOf("a,b;c;d,"), ';');  // as many: semicolons
    EXPECT_EQ(SplitFields("a;;b;", ';'), (std::vector<std::string_view>{"a", "", "b"}));
    // The date-time text is the second of those fields, or nothing.
    for (const char* line : {"0;03.05.2024 14:00;4;", "0,03.05.2024 14:00,4,21.5", "0;x", "0;",
                             "0;;4;", "", "File is empty", "a,b;c;d,"}) {
        const std::vector<std::string_view> fields = SplitFields(line, FieldSeparatorOf(line));
        EXPECT_EQ(DateTimeTextOf(line), fields.size() >= 2 ? fields[1] : "") << line;
    }
}

}  // namespace
}  // namespace vizmo
