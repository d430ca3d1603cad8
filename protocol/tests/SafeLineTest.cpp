/*
 * Checks ParseSafeLine, which reads one safe-mode download line at a time into a Measurement,
 * keeps state between lines in a SafeLineSession and reports through the SafeLineOutput callbacks.
 * The fixture feeds lines in order and captures every message, status text, progress value and
 * handed-on measurement in vectors, so a test can assert both the parsed record and what was
 * reported. Later lines depend on earlier ones. A date record sets the date that following
 * measurement records inherit, and the previous measurement decides the seconds given to the next
 * one.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/DateTime.h"
#include "base/Errors.h"
#include "base/NumberFormat.h"
#include "protocol/SafeLine.h"

namespace vizmo {
namespace {

// Drives the reader the way a safe-mode download does and records what it
// reports.
class SafeLineTest : public ::testing::Test {
  protected:
    SafeLineTest() {
        record.year = 42405;  // the download's "no date yet" mark
        settings.deviceType = LoggerKind::dVizmo4;
        // The three missing-value marks differ from each other, so a test can tell which one a
        // measurement copied.
        settings.TmpNan = -200;
        settings.HumNan = -1;
        settings.MvcNan = -300;
        // A fixed clock makes the day counts in status texts repeatable.
        settings.now = [] { return EncodeDateTime(2024, 3, 27, 12, 0, 0); };
        output.postMessage = [this](const std::string& t) { messages.push_back(t); };
        output.postStatusText = [this](int panel, const std::string& t) {
            statusTexts.push_back(std::to_string(panel) + ":" + t);
        };
        output.postProgress = [this](int p) { progress.push_back(p); };
        // Keeps a copy of each measurement as handed on, so later changes to the fixture's record
        // do not alter what a test inspects.
        output.addMeasurement = [this](Measurement& m, const std::string& line) {
            added.push_back(m);
            lines.push_back(line);
        };
    }

    // Every call shares the fixture's record and session, so lines parsed earlier in a test shape
    // how later ones are read.
    bool parse(const std::string& line) {
        return ParseSafeLine(line, record, session, settings, output);
    }

    Measurement record;
    SafeLineSession session;
    SafeLineSettings settings;
    SafeLineOutput output;
    std::vector<std::string> messages;
    std::vector<std::string> statusTexts;
    std::vector<int> progress;
    std::vector<Measurement> added;
    std::vector<std::string> lines;
};

TEST_F(SafeLineTest, DateRecordThenMeasurementsOfOneMinuteGetTenSecondSteps) {
    ASSERT_TRUE(parse("@E=$000108;D;2024/03/17,08:05:09+04"));
    EXPECT_EQ(record.ErFlag, 0);
    EXPECT_EQ(record.year, 2024);
    EXPECT_EQ(record.month, 3);
    EXPECT_EQ(record.day, 17);
    EXPECT_EQ(record.hh, 8);
    EXPECT_TRUE(record.Res);
    EXPECT_TRUE(record.dtFound);
    EXPECT_DOUBLE_EQ(session.lastDate, EncodeDate(2024, 3, 17));
    // 10 is the day count from the record's 17 March to the 27 March that settings.now returns.
    EXPECT_EQ(statusTexts, std::vector<std::string>{"0:17. 3/2024: Remain: 10 days"});
    EXPECT_TRUE(progress.empty());  // the bar counts days only in a repair reading

    const char* minute[] = {
        // Minute 0 like the empty previous record: still the first of its minute.
        "@E=$000110;E;08:00;0ABC;0190;0188;0180;01",
        "@E=$000118;E;08:00;0ABD;0191;0188;0180;01",
        "@E=$000120;E;08:00;0ABE;0192;0188;0180;01",
        "@E=$000128;E;08:20;0ABF;0193;0188;0180;01",
    };
    // The three records at 08:00 get 0, 10 and 20 seconds; the record at 08:20 starts a new minute
    // and falls back to 0.
    for (const char* line : minute) EXPECT_TRUE(parse(line)) << line;
    ASSERT_EQ(added.size(), 4u);
    EXPECT_EQ(added[0].ss, 0);
    EXPECT_EQ(added[1].ss, 10);
    EXPECT_EQ(added[2].ss, 20);
    EXPECT_EQ(added[3].ss, 0);
    EXPECT_EQ(lines[1], minute[1]);

    const Measurement& first = added[0];
    EXPECT_EQ(first.hh, 8);
    EXPECT_EQ(first.mm, 0);
    EXPECT_EQ(first.year, 2024);
    EXPECT_EQ(first.day, 17);
    EXPECT_EQ(first.hum, 0xABC);
    EXPECT_DOUBLE_EQ(first.t1, 25.0);
    EXPECT_EQ(first.mvs, 202);
    EXPECT_EQ(first.TmpNan, -200);
    EXPECT_EQ(first.MvcNan, -300);
    EXPECT_DOUBLE_EQ(first.dateTime, 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(SafeLineTest, MoreThanSixRecordsOfOneMinuteStayInThatMinute) {
    // A logger sampling in bursts writes more records in a minute than 10 s
    // steps can hold; none may leave its minute or go back in time.
    ASSERT_TRUE(parse("@E=$000000;D;2024/03/17,08:05:09+04"));
    // All nine records carry the same 10:23 time; only their addresses differ, stepping by 8.
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(parse(Format("@E=$%.6X;E;10:23;0ABC;0190;0188;0180;01", 8 * (i + 1))));
    ASSERT_EQ(added.size(), 9u);
    // Six ten-second steps fill the minute; from the seventh record on, the seconds stay at 59
    // instead of moving into the next minute.
    const int expected[] = {0, 10, 20, 30, 40, 50, 59, 59, 59};
    for (std::size_t i = 0; i < added.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(added[i].hh, 10);
        EXPECT_EQ(added[i].mm, 23);
        EXPECT_EQ(added[i].ss, expected[i]);
        EXPECT_EQ(added[i].ErFlag, 0);
    }
}

TEST_F(SafeLineTest, MvsAndMoistureByLoggerKind) {
    const struct {
        LoggerKind type;
        const char* line;
        int mvs;
        int hum;
    } cases[] = {
        {LoggerKind::dUnknown, "@E=$0;E;08:10;0ABC;0190;0188;0180;05", -1, 0xABC},
        {LoggerKind::dVizmo3, "@E=$0;E;08:10;0ABC;0190;0188;0180;05", 5, 0xABC},
        {LoggerKind::dVizmo3, "@E=$0;E;08:61;0ABC;0190;0188;0180;05", 1, 0xABC},
        {LoggerKind::dVizmo4, "@E=$0;E;08:61;0ABC;0190;0188;0180;05", 202, 0xABC},
        {LoggerKind::dVadlec, "@E=$0;E;08:10;0ABC;0190;0188;0180;05", 203, 0xABC},
        {LoggerKind::dTempOnly, "@E=$0;E;08:10;0131;0ADC;0310;0190;00", 204, 0},
        {LoggerKind::dAD, "@E=$0;E;08:10;0133;0ADC;0330;0190;00", 205, 2 * 259},
        {LoggerKind::dAdMicro, "@E=$0;E;08:10;0133;0ADC;0330;0190;00", 206, 2 * 259},
        {LoggerKind::d97, "@E=$0;E;08:10;0ABC;0190;0188;0180;05", 5, 0xABC},
    };
    // The conversion doubles its input, so the doubled moisture expected for the dAD and dAdMicro
    // cases shows that it was applied.
    settings.microConv = [](std::int32_t n) { return 2 * n; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case gets a fresh record carrying a real year and a fresh session, so no case feeds
        // the next and the fixture's no-date mark is not met.
        Measurement m;
        m.year = 2024;
        SafeLineSession s;
        settings.deviceType = c.type;
        ASSERT_TRUE(ParseSafeLine(c.line, m, s, settings, output));
        EXPECT_EQ(m.mvs, c.mvs);
        EXPECT_EQ(m.hum, c.hum);
    }
}

TEST_F(SafeLineTest, MeasurementsWithoutADateGetAMadeUpOneThatRollsOverAtMidnight) {
    // With the fixture's year mark still in place, the first measurement posts one message and
    // gets the fixed date 14 June 2013.
    ASSERT_TRUE(parse("@E=$000000;E;23:50;0ABC;0190;0188;0180;01"));
    EXPECT_EQ(messages, std::vector<std::string>{
                            "The DATE part of the measure was not set. Reset to 14.6.2013"});
    EXPECT_EQ(record.year, 2013);
    EXPECT_EQ(record.month, 6);
    EXPECT_EQ(record.day, 14);
    // 23:50 followed by 00:00 counts as passing midnight, so the made-up date moves on a day;
    // 00:10 after 00:00 does not.
    ASSERT_TRUE(parse("@E=$000008;E;00:00;0ABC;0190;0188;0180;01"));
    EXPECT_EQ(record.day, 15);
    ASSERT_TRUE(parse("@E=$000010;E;00:10;0ABC;0190;0188;0180;01"));
    EXPECT_EQ(record.day, 15);
    // The made-up date is announced once, not for each undated record.
    EXPECT_EQ(messages.size(), 1u);

    // A real date ends the made-up dates and their roll-over.
    ASSERT_TRUE(parse("@E=$000018;D;2024/03/17,23:40:00+04"));
    ASSERT_TRUE(parse("@E=$000020;E;23:50;0ABC;0190;0188;0180;01"));
    ASSERT_TRUE(parse("@E=$000028;E;00:00;0ABC;0190;0188;0180;01"));
    // After the real date, the same 23:50 to 00:00 step leaves the day at 17.
    EXPECT_EQ(record.day, 17);
}

TEST_F(SafeLineTest, OtherRecordKinds) {
    ASSERT_TRUE(parse("@E=$000000;&;QLT4 ^1A%02.51&54#94123456*."));
    EXPECT_EQ(record.fw, 2);
    EXPECT_EQ(record.sub, 51);
    EXPECT_EQ(record.hw, 54);

    ASSERT_TRUE(parse("@E=$000008;A;12345678"));
    EXPECT_EQ(record.Adapter, "12345678");

    ASSERT_TRUE(parse("@E=$000010;C;2024/03/17,08:05:09-08"));
    EXPECT_EQ(record.gtm, -8);  // quarter hours, as received
    EXPECT_EQ(record.year, 2024);
    EXPECT_EQ(record.ss, 9);
    EXPECT_TRUE(record.Res);
    // Only the C record posted a status text; the & and A records before it post none.
    EXPECT_EQ(statusTexts.size(), 1u);

    ASSERT_TRUE(parse("@E=$3FFFF8;?;FFFFFFFFFFFFFFFF"));
    // A record of all F bytes sets ErFlag to 1, and the following X record brings it back to 0.
    EXPECT_EQ(record.ErFlag, 1);
    ASSERT_TRUE(parse("@E=$000018;X;whatever"));
    EXPECT_EQ(record.ErFlag, 0);

    // A mode with bit 0x20 marks the Vadlec variant, whose dates carry no seconds.
    ASSERT_TRUE(parse("@E=$000020;M;28"));
    // The mode field is read as hex, so 28 gives 0x28, which has bit 0x20 set.
    EXPECT_EQ(record.Mode, 0x28);
    EXPECT_TRUE(session.vadlec);
    ASSERT_TRUE(parse("@E=$000028;D;2024/03/18,08:05:09+04"));
    EXPECT_EQ(record.ss, 0);
    // An unreadable mode fails and keeps the previous mode; 01 then lacks bit 0x20 and clears the
    // flag.
    EXPECT_FALSE(parse("@E=$000030;M;ZZ"));
    EXPECT_EQ(record.Mode, 0x28);
    ASSERT_TRUE(parse("@E=$000038;M;01"));
    EXPECT_FALSE(session.vadlec);

    // Time fields beginning with A or E are not measurements.
    EXPECT_TRUE(parse("@E=$000040;E;AB:CD;0ABC;0190;0188;0180;01"));
    EXPECT_TRUE(parse("@E=$000048;E;E"));
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(SafeLineTest, UnreadableDateRecordStoresNothing) {
    ASSERT_TRUE(parse("@E=$000000;D;2024/03/17,08:05:09+04"));
    // AB in the month field makes the date unreadable. The fields from the first date stay, no
    // further status text is posted, and the call still returns true.
    ASSERT_TRUE(parse("@E=$000008;D;2024/AB/18,09:05:09+04"));
    EXPECT_EQ(record.month, 3);
    EXPECT_EQ(record.hh, 8);
    EXPECT_TRUE(record.Res);
    EXPECT_EQ(statusTexts.size(), 1u);
}

TEST_F(SafeLineTest, RepairReadingSizesTheBarByTheFirstDateInDays) {
    // With RepairMode set, date records post progress values, unlike the first test, where
    // progress stayed empty.
    settings.RepairMode = true;
    ASSERT_TRUE(parse("@E=$000000;D;2024/03/17,08:05:09+04"));
    ASSERT_TRUE(parse("@E=$000008;D;2024/03/20,08:05:09+04"));
    // A valid clock whose date cannot exist leaves the bar alone.
    ASSERT_TRUE(parse("@E=$000010;D;2024/02/30,08:05:09+04"));
    EXPECT_EQ(progress, (std::vector<int>{-10, 0, 7}));
}

TEST_F(SafeLineTest, MalformedLines) {
    const struct {
        const char* line;
        int erFlag;
        bool posts;
    } cases[] = {
        {"", 2, false},
        {"@E=$000100", 2, false},
        {"@E=$000100;", 0, true},  // an empty kind is an unknown one
        {"@E=$000100;Q;1", 0, true},
        // An all-zero record has only four value fields.
        {"@E=$000108;E;00:00;000;000;000;0", 2, false},
        {"@E=$000108;E;12:30", 2, false},
    };
    // Every case returns false. ErFlag 2 marks a line whose shape cannot be read, while a
    // well-shaped line of unknown kind keeps ErFlag 0 and posts the engine error message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Only messages is cleared per case, so each count stands alone; the record and session
        // carry over from case to case.
        messages.clear();
        EXPECT_FALSE(parse(c.line));
        EXPECT_EQ(record.ErFlag, c.erFlag);
        EXPECT_EQ(messages.size(), c.posts ? 1u : 0u);
        if (c.posts) {
            EXPECT_EQ(messages[0], "Vac engine ERROR, unknown state from viewer");
        }
    }
    // None of the malformed lines hands on a measurement.
    EXPECT_TRUE(added.empty());
}

TEST_F(SafeLineTest, BadValueFieldThrowsAndHandsNothingOn) {
    record.hh = 7;
    try {
        // The message names t2, the third value field, whose G is not a hex digit.
        parse("@E=$000100;E;12:30;0ABC;0190;01G8;0180;01");
        ADD_FAILURE() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot convert 01G8 to t2");
    }
    // hh is unchanged, so a throw leaves the record as it was before the line.
    EXPECT_EQ(record.hh, 7);
    EXPECT_TRUE(added.empty());
}

TEST_F(SafeLineTest, TheCorrectedRecordBecomesThePreviousOne) {
    // The callback rewrites the seconds of the measurement it is handed; the checks below show
    // that the change reaches both the record and session.previous.
    output.addMeasurement = [](Measurement& m, const std::string&) { m.ss = 50; };
    ASSERT_TRUE(parse("@E=$000000;D;2024/03/17,08:05:09+04"));
    ASSERT_TRUE(parse("@E=$000008;E;08:10;0ABC;0190;0188;0180;01"));
    ASSERT_TRUE(parse("@E=$000010;E;08:10;0ABC;0190;0188;0180;01"));
    EXPECT_EQ(record.ss, 50);
    EXPECT_EQ(session.previous.ss, 50);
    // Called without an output argument. The step after the corrected 50 seconds would be 60,
    // which the cap holds at 59.
    ASSERT_TRUE(ParseSafeLine("@E=$000018;E;08:10;0ABC;0190;0188;0180;01", record, session,
                              settings));  // no outputs at all
    EXPECT_EQ(record.ss, 59);
}

}  // namespace
}  // namespace vizmo
