// The soak run's data file checks: each fault a download could make in its
// file is caught and named, and a good file (whole, or cut short where
// allowed) passes.

#include <gtest/gtest.h>

#include <iterator>

#include "base/FormatSettings.h"
#include "sim/MemoryScenario.h"
#include "sim/MemoryTruth.h"
#include "soak/RecordCheck.h"
#include "soak/SessionDraw.h"
#include "testsupport/SessionSupport.h"

namespace vizmo::soak {
namespace {

// The expected lines of a small soil memory that crosses a midnight.
std::vector<std::string> Expected() {
    sim::MemoryScenario m;
    m.start = EncodeDateTime(2024, 3, 1, 22, 0, 0);
    m.intervalMinutes = 30;
    m.records = 8;
    sim::ExpectedReadOptions o;
    o.kind = sim::LoggerModel::Soil4;
    return testing::ExpectedDataLines(sim::ExpectedRecords(m, 0, o), "yyyy.mm.dd hh:nn:ss");
}

TEST(RecordCheckTest, ExpectedLinesNumberTheRecordsAndDateThemAcrossMidnight) {
    const auto lines = Expected();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0].rfind("0;2024.03.01 22:00:00;4;", 0), 0u) << lines[0];
    EXPECT_EQ(lines[4].rfind("4;2024.03.02 00:00:00;4;", 0), 0u) << lines[4];
    EXPECT_EQ(lines[7].rfind("7;2024.03.02 01:30:00;4;", 0), 0u) << lines[7];
}

// Every download test and the soak compare files with lines made by the same
// formatter the program writes with, so a fault in it would cancel out there.
// Here the expected lines are pinned to literal text.
TEST(RecordCheckTest, ExpectedLinesAreTheLiteralLinesOfTheFileFormat) {
    struct Case {
        const char* what;
        int year, month, day, hour, minute, second;
        int zone;
        double t1, t2, t3;
        int hum, mvs, erFlag;
        char separator;
        const char* line;
    };
    const Case cases[] = {
        {"a soil record", 2024, 3, 5, 14, 30, 0, 4, 21.5625, -1, 127.9375, 2748, 204, 0, '.',
         "2024.03.05 14:30:00;4;21.5625;-1;127.9375;2748;204;0;"},
        {"negative temperatures", 2024, 1, 9, 6, 0, 0, 4, -0.0625, -12.5, -40, 2100, 204, 0, '.',
         "2024.01.09 06:00:00;4;-0.0625;-12.5;-40;2100;204;0;"},
        {"the last moment of a leap February", 2024, 2, 29, 23, 59, 50, -20, 3.25, 2, 1.875, 1500,
         203, 0, '.', "2024.02.29 23:59:50;-20;3.25;2;1.875;1500;203;0;"},
        {"the last moment of a year", 2023, 12, 31, 23, 50, 0, 0, 0, 0.5, -0.5, -200, 204, 34, '.',
         "2023.12.31 23:50:00;0;0;0.5;-0.5;-200;204;34;"},
        {"comma as decimal separator", 2024, 3, 5, 14, 30, 0, 4, 21.5625, -1, -12.0625, 2748, 204,
         0, ',', "2024.03.05 14:30:00;4;21,5625;-1;-12,0625;2748;204;0;"},
        {"a year the file leaves empty", 2100, 1, 1, 0, 0, 0, 4, 1, 2, 3, 4, 204, 0, '.', ""},
    };
    const char before = DecimalSeparator();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        sim::ExpectedRecord e;
        e.year = c.year;
        e.month = c.month;
        e.day = c.day;
        e.hour = c.hour;
        e.minute = c.minute;
        e.second = c.second;
        e.dateTime = EncodeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
        e.zoneQuarters = c.zone;
        e.t1 = c.t1;
        e.t2 = c.t2;
        e.t3 = c.t3;
        e.hum = c.hum;
        e.mvs = c.mvs;
        e.erFlag = c.erFlag;
        SetDecimalSeparator(c.separator);
        // The line number is the record's place in the file.
        const std::vector<sim::ExpectedRecord> records(i + 1, e);
        const auto lines = testing::ExpectedDataLines(records, "yyyy.mm.dd hh:nn:ss");
        SetDecimalSeparator(before);
        ASSERT_EQ(lines.size(), i + 1);
        const std::string want = *c.line ? std::to_string(i) + ";" + c.line : "";
        EXPECT_EQ(lines.back(), want);
    }
}

TEST(RecordCheckTest, GoodFilesPass) {
    const auto want = Expected();
    EXPECT_TRUE(CheckComplete(want, want).Ok());
    EXPECT_EQ(CheckComplete(want, want).records, want.size());
    EXPECT_TRUE(CheckComplete({std::string(kEmptyFileLine)}, {}).Ok());

    // Cut short: only the tail may be missing, and no more than allowed.
    const std::vector<std::string> head(want.begin(), want.begin() + 5);
    EXPECT_TRUE(CheckLeadingPart(head, want, 5).Ok());
    EXPECT_TRUE(CheckLeadingPart(want, want, 2).Ok());
    EXPECT_TRUE(CheckLeadingPart({std::string(kEmptyFileLine)}, want, 0).Ok());
    EXPECT_TRUE(CheckLeadingPart({}, want, 0).Ok());
    EXPECT_EQ(CheckLeadingPart(head, want, 0).records, 5u);
}

// A line of `want` moved to another place in the file keeps the line number
// of its new place, as the program numbers what it writes.
std::string Renumbered(const std::string& line, std::size_t index) {
    return std::to_string(index) + line.substr(line.find(';'));
}

TEST(RecordCheckTest, EachFaultIsCaughtAndNamedAtItsFirstLine) {
    const auto want = Expected();
    struct Case {
        const char* name;
        std::vector<std::string> file;
        LineFault fault;
        std::size_t line;
    };
    std::vector<std::string> wrongValue = want;
    wrongValue[3] = wrongValue[3].substr(0, wrongValue[3].size() - 2) + "9;";
    std::vector<std::string> misdated = want;
    misdated[4] = "4;2024.03.01 00:00:00" + want[4].substr(want[4].find(';', 2));
    std::vector<std::string> duplicate(want.begin(), want.begin() + 4);
    duplicate.push_back(Renumbered(want[3], 4));
    std::vector<std::string> swapped = want;
    swapped[2] = Renumbered(want[3], 2);
    swapped[3] = Renumbered(want[2], 3);
    std::vector<std::string> gap(want.begin(), want.begin() + 2);
    for (std::size_t i = 4; i < want.size(); ++i) gap.push_back(Renumbered(want[i], gap.size()));
    std::vector<std::string> renumbered = want;
    renumbered[5] = Renumbered(want[5], 6);
    std::vector<std::string> longer = want;
    longer.push_back(Renumbered(want[7], 8));

    const Case cases[] = {
        {"a wrong value", wrongValue, LineFault::WrongLine, 3},
        {"a misdated record", misdated, LineFault::WrongLine, 4},
        {"a record twice", duplicate, LineFault::Duplicate, 4},
        {"two records swapped", swapped, LineFault::OutOfOrder, 2},
        {"records left out", gap, LineFault::Missing, 2},
        {"a wrong line number", renumbered, LineFault::WrongIndex, 5},
        {"the last record again", longer, LineFault::Duplicate, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const FileVerdict& v :
             {CheckComplete(c.file, want), CheckLeadingPart(c.file, want, 0)}) {
            EXPECT_EQ(v.fault, c.fault) << LineFaultName(v.fault) << ": " << v.detail;
            EXPECT_EQ(v.line, c.line);
            EXPECT_FALSE(v.detail.empty());
        }
    }
}

TEST(RecordCheckTest, TooFewRecordsAndEmptyFilesWhereRecordsAreDue) {
    const auto want = Expected();
    const std::vector<std::string> head(want.begin(), want.begin() + 5);
    const FileVerdict shortFile = CheckComplete(head, want);
    EXPECT_EQ(shortFile.fault, LineFault::TooFew);
    EXPECT_EQ(shortFile.line, 5u);
    EXPECT_EQ(CheckLeadingPart(head, want, 6).fault, LineFault::TooFew);
    EXPECT_EQ(CheckComplete({std::string(kEmptyFileLine)}, want).fault, LineFault::TooFew);
    EXPECT_EQ(CheckLeadingPart({}, want, 1).fault, LineFault::TooFew);

    // An empty memory writes exactly one line that says so.
    EXPECT_EQ(CheckComplete({}, {}).fault, LineFault::TooFew);
    EXPECT_EQ(CheckComplete({want[0]}, {}).fault, LineFault::TooMany);
}

TEST(RecordCheckTest, SessionDrawsRepeatForTheirSeedAndDiffer) {
    // A replay with --seed must meet the same sessions.
    for (int k : {0, 7, 999})
        EXPECT_EQ(DrawSession(42, k).Describe(), DrawSession(42, k).Describe());
    EXPECT_NE(DrawSession(42, 1).Describe(), DrawSession(42, 2).Describe());
    EXPECT_NE(DrawSession(42, 1).Describe(), DrawSession(43, 1).Describe());
}

TEST(RecordCheckTest, ReadGivesUpInErasedMemoryOnlyWithEnoughOfItAheadAndNoDataAfter) {
    SessionDraw d;
    d.memory.erased = {{0x001488, 118}, {0x002000, kSmallEmptyRegionMax}};
    const uint32_t regionEnd = 0x001488 + 8 * 118;
    const struct {
        uint32_t start;
        uint32_t end;
        std::optional<uint32_t> want;
    } cases[] = {
        {0, regionEnd, 0x001488},
        {0x001488, regionEnd, 0x001488},
        // A read from inside the region meets only the rest of it.
        {0x001658, regionEnd, 0x001658},
        {regionEnd - 8 * kEmptyPlacesThatEndARead, regionEnd,
         regionEnd - 8 * kEmptyPlacesThatEndARead},
        {regionEnd - 8 * (kEmptyPlacesThatEndARead - 1), regionEnd, std::nullopt},
        // Past it only the small region is left, which is read through.
        {regionEnd, 0x003000, std::nullopt},
        // Data after the region: the read looks for it and goes on.
        {0, 0x003000, std::nullopt},
        {0x001658, 0x001A30, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(d.ReadEndsInErasedMemory(c.start, c.end), c.want) << std::hex << c.start;
}

TEST(RecordCheckTest, NbIotReadGivesUpOnlyWhenItsPointerStuckLongEnough) {
    // Stuck reads for good, or 0: not stuck at all.
    const struct {
        int stuckFromRead;
        int stuckReads;
        int spoiled;  // answers other faults spoiled
        bool mayGiveUp;
    } cases[] = {
        {0, 0, 9, false}, {3, 0, 0, true}, {3, 5, 0, true},
        {3, 4, 0, false}, {3, 4, 1, true}, {3, 2, 2, false},
    };
    for (const auto& c : cases) {
        SessionDraw d;
        d.stuckFromRead = c.stuckFromRead;
        d.stuckReads = c.stuckReads;
        EXPECT_EQ(d.StuckPointerMayEndNbIotRead(c.spoiled), c.mayGiveUp)
            << c.stuckFromRead << " " << c.stuckReads << " " << c.spoiled;
    }
}

}  // namespace
}  // namespace vizmo::soak
