/*
 * Covers the simulated logger memory of eight-byte records, addressed in steps of 0x08. It checks
 * the commands that walk the memory and move its read pointer and bookmark, and the line and chunk
 * text of each record kind. It also checks how a MemoryScenario plans date records, zeroed and
 * erased areas, zone changes and pauses, and which records a download should yield. Further cases
 * give the wire bytes of memory faults and the scenario keys that set all this up. Most tests
 * install a scenario through MemorySetup(), then call RebuildMemory(), and compare answer frames
 * as text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/AdapterModel.h"
#include "sim/Bus.h"
#include "sim/LoggerModel.h"
#include "sim/MemoryCommands.h"
#include "sim/MemoryFaults.h"
#include "sim/MemoryRecord.h"
#include "sim/MemoryScenario.h"
#include "sim/MemoryTruth.h"
#include "sim/Scenario.h"

namespace vizmo::sim {
namespace {

// Four flat measurements around a midnight: 25.0 degrees everywhere,
// moisture 0ABC, status 1, two chunks per fast read.
MemoryScenario SmallScenario() {
    MemoryScenario s;
    // Starting at 23:30 makes the third measurement cross midnight, so a date record lands at
    // 0x18.
    s.start = EncodeDateTime(2024, 3, 17, 23, 30, 0);
    s.zoneQuarters = 4;
    s.intervalMinutes = 15;
    s.records = 4;
    s.temperature = {25.0, 0, 0};
    s.moisture = {0xABC, 0, 0};
    s.noise = 0;
    // With two chunks per fast read, a D answers two chunks followed by the line of the next
    // record.
    s.chunksPerRead = 2;
    return s;
}

std::vector<std::string> Texts(const Reply& reply) {
    std::vector<std::string> texts;
    for (const ReplyFrame& f : reply) texts.push_back(f.data);
    return texts;
}

TEST(MemoryCommandsTest, AnswersWalkTheMemoryAndMoveTheReadPointer) {
    Logger logger(DefaultLoggerConfig(LoggerModel::Soil4));
    logger.MemorySetup() = SmallScenario();
    // RebuildMemory writes the memory from the scenario just assigned.
    logger.RebuildMemory();
    // Layout: 00 date, 08 23:30, 10 23:45, 18 date (midnight), 20 00:00, 28 00:15.
    const std::string m = ";0ABC;0190;0190;0190;01";
    // The steps run in order on one logger, so each sees the pointers left by the ones before. P
    // reports the end pointer and S the read pointer. E answers the record at the read pointer and
    // moves on by 8. D moves past its chunks and the line after them, e.g. from 0x10 past 0x10,
    // 0x18 and 0x20 to 0x28. At 0x3FFFF8 the pointer wraps to 0, and malformed addresses are
    // refused with '.'.
    const struct Step {
        const char* command;
        std::vector<std::string> frames;
    } steps[] = {
        {"P", {"P=$000030"}},
        {"B", {"B=$000000"}},
        {"B=$800010", {"B=$800010"}},
        {"B", {"B=$800010"}},
        {"B=$000010", {"B=$000010"}},
        {"B", {"B=$800010"}},  // setting the bookmark leaves the request
        {"S", {"S=$000000"}},
        {"E", {"E=$000000;D;2024/03/17,23:30:00+04"}},
        {"E", {"E=$000008;E;23:30" + m}},
        {"S", {"S=$000010"}},
        {"D", {"D2345ABC1901901901", "DD2024031800000004", "E=$000020;E;00:00" + m}},
        {"S", {"S=$000028"}},
        // The chunks stop before erased memory, which is then the tail.
        {"D", {"D0015ABC1901901901", "E=$000030;?;FFFFFFFFFFFFFFFF"}},
        {"S", {"S=$000038"}},
        // "F" looks through one record per answer.
        {"S=$000008", {"S=$000008"}},
        {"F", {"F=$000008;E;23:30" + m}},
        {"F", {"F=$000010;E;23:45" + m}},
        {"F", {"F=$000018;D;2024/03/18,00:00:00+04"}},
        {"S", {"S=$000020"}},
        {"F", {"F=$000020;E;00:00" + m}},
        {"F", {"F=$000028;E;00:15" + m}},
        {"F", {"F=$000030;?;FFFFFFFFFFFFFFFF"}},  // stops at the end pointer
        {"F", {"F=$000030;?;FFFFFFFFFFFFFFFF"}},
        {"S", {"S=$000030"}},
        {"S=$3FFFF8", {"S=$3FFFF8"}},
        {"E", {"E=$3FFFF8;?;FFFFFFFFFFFFFFFF"}},
        {"S", {"S=$000000"}},  // wrapped
        {"S=$12", {"."}},
        {"B=$XYZ123", {"."}},
    };
    for (const Step& s : steps) EXPECT_EQ(Texts(logger.Answer(s.command)), s.frames) << s.command;
    // The bookmark keeps 0x10, and the read-from-bookmark flag set by B=$800010 survives the plain
    // B=$000010.
    EXPECT_EQ(logger.Memory().bookmark, 0x10u);
    EXPECT_TRUE(logger.Memory().readFromBookmark);

    // A wider window names the date record at once, and only once even when
    // the window ends on it.
    for (const uint32_t window : {2u, 3u, 256u}) {
        logger.MemorySetup().findWindow = window;
        logger.RebuildMemory();
        // With a wider window an F answer can hold several frames, so every frame of six answers
        // is scanned for a date line.
        logger.Answer("S=$000008");
        std::vector<std::string> dates;
        for (int i = 0; i < 6; ++i)
            for (const std::string& t : Texts(logger.Answer("F")))
                if (t.find(";D;") != std::string::npos) dates.push_back(t);
        EXPECT_EQ(dates, std::vector<std::string>{"F=$000018;D;2024/03/18,00:00:00+04"}) << window;
    }
}

// Each case round-trips a record through EncodeRecord and DecodeRecord, then checks the line text
// at address 0x100 and the chunk text. Erased and unknown records have no chunk text.
TEST(MemoryCommandsTest, RecordShapes) {
    auto rec = [](RecordKind kind) {
        MemoryRecord r;
        r.kind = kind;
        return r;
    };
    MemoryRecord date = rec(RecordKind::Date);
    date.year = 2024, date.month = 4, date.day = 2, date.hour = 14, date.minute = 45;
    date.zoneQuarters = -48;
    MemoryRecord tempOnly = rec(RecordKind::TempOnly);
    tempOnly.hour = 7, tempOnly.minute = 5, tempOnly.t1 = 0xFF0, tempOnly.status = 1;
    MemoryRecord adc = rec(RecordKind::Adc);
    adc.hour = 12, adc.minute = 30, adc.adc = 0x0123, adc.t1 = 0x190, adc.status = 1;
    MemoryRecord vadlec = rec(RecordKind::Vadlec);
    vadlec.hour = 10, vadlec.minute = 20, vadlec.second = 30, vadlec.moisture = 0xABC;
    MemoryRecord diag = rec(RecordKind::Diagnostic);
    diag.diagnosticCode = 0x20EA, diag.diagnosticData = "240301241231";
    MemoryRecord unknown = rec(RecordKind::Unknown);
    unknown.raw = {0x1D, 1, 2, 3, 4, 5, 6, 7};

    const struct Case {
        MemoryRecord record;
        const char* line;
        const char* chunk;
    } cases[] = {
        {date, "E=$000100;D;2024/04/02,14:45:00-48", "DD20240402144500C8"},
        {tempOnly, "E=$000100;E;07:05;0001;0ADC;0010;0FF0;01", "D0705000FF00000001"},
        {adc, "E=$000100;E;12:30;0133;0ADC;2330;0190;01", "D1230010ADC2301900"},
        {vadlec, "E=$000100;E;10:20;0ABC;09C0;09C0;09C0;00", "D0A30ABC0000000000"},
        {diag, "E=$000100;X;20EA240301241231", "DD20EA240301241231"},
        {rec(RecordKind::Zero), "E=$000100;E;00:00;000;000;000;000", "D00000000000000000"},
        {rec(RecordKind::Erased), "E=$000100;?;FFFFFFFFFFFFFFFF", ""},
        {unknown, "E=$000100;X;1D01020304050607", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Checking the decoded record, not the one built here, shows every printed field survives
        // the encoding.
        const MemoryRecord back = DecodeRecord(EncodeRecord(c.record));
        EXPECT_EQ(SafeLineText(0x100, back), c.line);
        EXPECT_EQ(ChunkText(back), c.chunk);
    }
    // A Zero record encodes to all zero bytes and an Erased one to all 0xFF, the patterns the
    // memory image holds for zeroed and erased regions.
    MemoryImage::Record zero{};
    EXPECT_EQ(EncodeRecord(rec(RecordKind::Zero)), zero);
    MemoryImage::Record ff;
    ff.fill(0xFF);
    EXPECT_EQ(EncodeRecord(rec(RecordKind::Erased)), ff);
}

// Twelve measurements with a date record every fifth, a zone change at measurement 2, and two
// zeroed records inside the data. One more zeroed record sits at the top address, and one record
// is erased.
TEST(MemoryScenarioTest, DateRecordsRegionsAndZoneChanges) {
    MemoryScenario s = SmallScenario();
    s.records = 12;
    s.dateEvery = 5;
    s.zoneChanges = {{2, 8}};              // +1 h from the third measurement
    s.zeros = {{0x40, 2}, {0x3FFFF8, 1}};  // inside the data and at the top
    s.erased = {{0x58, 1}};
    MemoryImage memory;
    BuildMemory(memory, s);

    std::vector<std::pair<uint32_t, std::string>> dates;
    ForEachPlannedRecord(s, [&](const PlannedRecord& p) {
        if (p.record.kind == RecordKind::Date)
            dates.emplace_back(p.address, SafeLineText(p.address, p.record));
        return true;
    });
    // Start; zone change (00:00 at +04 becomes 01:00 at +08, which also
    // crosses midnight); every fifth measurement.
    const std::vector<std::pair<uint32_t, std::string>> expectedDates = {
        {0x00, "E=$000000;D;2024/03/17,23:30:00+04"},
        {0x18, "E=$000018;D;2024/03/18,01:00:00+08"},
        {0x38, "E=$000038;D;2024/03/18,01:45:00+08"},
        {0x68, "E=$000068;D;2024/03/18,03:00:00+08"},
    };
    EXPECT_EQ(dates, expectedDates);

    MemoryImage::Record zero{};
    MemoryImage::Record ff;
    ff.fill(0xFF);
    EXPECT_EQ(memory.At(0x40), zero);
    EXPECT_EQ(memory.At(0x48), zero);
    EXPECT_EQ(memory.At(0x3FFFF8), zero);
    EXPECT_EQ(memory.At(0x58), ff);
    // Twelve measurements and four date records fill 16 slots of 8 bytes, so the end pointer is 16
    // × 8 = 0x80; zeroed and erased records still take their slots.
    EXPECT_EQ(memory.endPointer, 0x80u);

    // Zeroed and erased measurements are missing from what a download gets;
    // the others keep their times.
    const std::vector<ExpectedRecord> truth = ExpectedRecords(s, 0, {});
    std::vector<uint32_t> addresses;
    for (const ExpectedRecord& e : truth) addresses.push_back(e.address);
    // Of the twelve measurement slots, 0x40 and 0x48 are zeroed and 0x58 is erased, leaving nine.
    EXPECT_EQ(addresses,
              (std::vector<uint32_t>{0x08, 0x10, 0x20, 0x28, 0x30, 0x50, 0x60, 0x70, 0x78}));
    // truth[2] is the measurement at 0x20, the first after the zone change, so it carries the new
    // time and zone.
    EXPECT_EQ(truth[2].dateTime, EncodeDateTime(2024, 3, 18, 1, 0, 0));
    EXPECT_EQ(truth[2].zoneQuarters, 8);
    EXPECT_EQ(truth[2].hum, 0xABC);
    EXPECT_DOUBLE_EQ(truth[2].t1, 25.0);
    EXPECT_EQ(DateRecordOfDay(s, EncodeDate(2024, 3, 18)), 0x18u);
    // The data ends on 2024/03/18, so no date record opens the 19th.
    EXPECT_FALSE(DateRecordOfDay(s, EncodeDate(2024, 3, 19)));

    // Read from behind the first date record: no date until the next one.
    const std::vector<ExpectedRecord> fast = ExpectedRecords(s, 0x10, {});
    EXPECT_EQ(fast[0].erFlag, 34);
    EXPECT_EQ(fast[0].dateTime, 0);
    ExpectedReadOptions safe;
    safe.safeRead = true;
    // A safe read gives that first record a time instead of 0.
    EXPECT_EQ(ExpectedRecords(s, 0x10, safe)[0].dateTime, EncodeDateTime(2013, 6, 14, 23, 45, 0));
}

// Hourly measurements with a two-day pause before the fourth. The gap skips 2024/03/19 entirely,
// and each move into a new day is preceded by a date record.
TEST(MemoryScenarioTest, APauseAcrossMidnightsLeavesDaysWithoutRecords) {
    MemoryScenario s = SmallScenario();
    s.intervalMinutes = 60;
    s.records = 6;
    s.pauses = {{3, 2 * 1440}};  // the fourth measurement two days later
    std::vector<std::string> lines;
    ForEachPlannedRecord(s, [&](const PlannedRecord& p) {
        lines.push_back(SafeLineText(p.address, p.record));
        return true;
    });
    const std::string m = ";0ABC;0190;0190;0190;01";
    const std::vector<std::string> want = {
        "E=$000000;D;2024/03/17,23:30:00+04",
        "E=$000008;E;23:30" + m,
        "E=$000010;D;2024/03/18,00:30:00+04",
        "E=$000018;E;00:30" + m,
        "E=$000020;E;01:30" + m,
        "E=$000028;D;2024/03/20,02:30:00+04",
        "E=$000030;E;02:30" + m,
        "E=$000038;E;03:30" + m,
        "E=$000040;E;04:30" + m,
    };
    EXPECT_EQ(lines, want);
    EXPECT_FALSE(DateRecordOfDay(s, EncodeDate(2024, 3, 19)));
    // A day without records maps to the next date record, a day before the data to the start, and
    // a day after it to the end pointer. The end pointer is 0x48, nine slots of 8 bytes.
    EXPECT_EQ(ReadFromDayAddress(s, EncodeDate(2024, 3, 19)), 0x28u);
    EXPECT_EQ(ReadFromDayAddress(s, EncodeDate(2024, 3, 10)), 0x00u);
    EXPECT_EQ(ReadFromDayAddress(s, EncodeDate(2024, 3, 21)), 0x48u);  // the end pointer
    EXPECT_EQ(ExpectedRecords(s, 0x28, {})[0].dateTime, EncodeDateTime(2024, 3, 20, 2, 30, 0));
}

// The memory faults as the adapter puts them on the wire.
TEST(MemoryFaultTest, BytePatterns) {
    // The length byte counts everything after it, two fixed bytes plus the text and CR, e.g. "E"
    // gives 4.
    auto frame = [](const std::string& text) {
        std::string f(1, static_cast<char>(text.size() + 3));
        return f + "\x55\x40" + text + "\r";
    };
    auto ask = [&](Adapter& a, const std::string& command) {
        const std::string f = frame(command);
        std::string out;
        for (const auto& answer : a.Receive(std::vector<uint8_t>(f.begin(), f.end())))
            out.append(answer.bytes.begin(), answer.bytes.end());
        return out;
    };
    // Each answer frame appears as '@', its text and CR, followed by 0x7F when another frame
    // follows and 0 after the last.
    auto wire = [](std::initializer_list<std::string> frames) {
        std::string out;
        std::size_t i = 0;
        for (const std::string& f : frames)
            out += "@" + f + "\r" + (++i < frames.size() ? '\x7F' : '\0');
        return out;
    };
    const std::string m = ";0ABC;0190;0190;0190;01";
    const struct Case {
        const char* fault;
        const char* command;
        std::string bytes;
    } cases[] = {
        {"pointer-skew once", "E", wire({"E=$000008;D;2024/03/17,23:30:00+04"})},
        {"pointer-skew once value=-8 command=D", "D",
         wire({"D2330ABC1901901901", "D2345ABC1901901901", "E=$000010;D;2024/03/18,00:00:00+04"})},
        {"garbled-read once", "E", wire({"E=$000000;D;G0G4G0G/G7G2G:G0G0G+G4"})},
        {"cut-read once value=1 command=D", "D", wire({"D2330ABC1901901901"})},
        {"cut-read once", "E", wire({"E=$000000;D;2024/03/17,23:30:00+04"})},  // nothing to cut
        // The line's length stays; its text is zeros.
        {"zero-line once", "E", wire({std::string(34, '\0')})},
        {"zero-line once command=D", "D",
         wire({"D2330ABC1901901901", "D2345ABC1901901901", std::string(34, '\0')})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // A fresh adapter per case, so no fault or pointer carries over from the case before.
        Adapter adapter;
        adapter.AttachLogger(DefaultLoggerConfig(LoggerModel::Soil4));
        adapter.GetLogger()->MemorySetup() = SmallScenario();
        adapter.GetLogger()->RebuildMemory();
        adapter.AddFault(*ParseFault(c.fault));
        // A once-fault of the memory reads waits for one.
        EXPECT_EQ(ask(adapter, "P"), wire({"P=$000030"}));
        // D cases first read one record with E, so their chunks start at 0x08.
        if (std::string(c.command) == "D") ask(adapter, "E");
        EXPECT_EQ(ask(adapter, c.command), c.bytes);
        // Each once-fault is used up by the single command it struck.
        EXPECT_TRUE(adapter.Faults().empty());
    }
    // The read pointer moved past the chunks of a cut answer all the same.
    Adapter adapter;
    adapter.AttachLogger(DefaultLoggerConfig(LoggerModel::Soil4));
    adapter.GetLogger()->MemorySetup() = SmallScenario();
    adapter.GetLogger()->RebuildMemory();
    adapter.AddFault(*ParseFault("cut-read once value=1"));
    ask(adapter, "D");
    // Though the answer was cut to one chunk, the pointer moved as for a whole D from 0: past the
    // chunks at 0x00 and 0x08 and the line at 0x10, to 0x18.
    EXPECT_EQ(ask(adapter, "S"), wire({"S=$000018"}));
    EXPECT_EQ(ask(adapter, "E"), wire({"E=$000018;D;2024/03/18,00:00:00+04"}));
}

TEST(MemoryScenarioTest, ScenarioKeysAndBuiltIns) {
    // Counts and moisture are decimal, 2748 being 0xABC, while addresses are hex with a '$'.
    // Success is an empty string.
    ASSERT_EQ(LoadScenarioText(TheBus(),
                               "adapter=\nlogger=soil4\n"
                               "memory-start=2024/03/17,23:30:00\n"
                               "memory-records=4\n"
                               "memory-noise=0\n"
                               "memory-temperature=25,0,0\n"
                               "memory-moisture=2748,0,0\n"
                               "memory-chunks=2\n"
                               "bookmark=$000010\n"
                               "read-from-bookmark=1\n"
                               "memory-erased=$000008,1\n"),
              "");
    TheBus().WithAdapter(0, [](Adapter& a) {
        Logger& l = *a.GetLogger();
        EXPECT_EQ(Texts(l.Answer("P")), std::vector<std::string>{"P=$000030"});
        EXPECT_EQ(Texts(l.Answer("B")), std::vector<std::string>{"B=$800010"});
        // The erased record at 0x08 cuts the fast read after one chunk, and its erased line
        // follows.
        EXPECT_EQ(Texts(l.Answer("D")),
                  (std::vector<std::string>{"DD2024031723300004", "E=$000008;?;FFFFFFFFFFFFFFFF"}));
        EXPECT_EQ(l.MemorySetup().chunksPerRead, 2u);
    });

    const struct Bad {
        const char* line;
        const char* error;
    } bad[] = {
        {"memory-records=x", "bad value for memory-records: 'x'"},
        {"memory-zeros=$000004,2", "bad value for memory-zeros: '$000004,2'"},
        {"memory-style=round", "bad value for memory-style: 'round'"},
        {"memory-pause=3", "bad value for memory-pause: '3'"},
        {"memory-colour=red", "unknown key: memory-colour"},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(LoadScenarioText(TheBus(), "adapter=\nlogger=soil4\n" + std::string(b.line)),
                  "line 3: " + std::string(b.error));

    // The full memory: end pointer at the top record, which stays erased.
    ASSERT_EQ(LoadScenario(TheBus(), "soil4-big"), "");
    TheBus().WithAdapter(0, [](Adapter& a) {
        Logger& l = *a.GetLogger();
        // In the built-in full memory the end pointer sits at the top record, which reads back
        // erased.
        EXPECT_EQ(Texts(l.Answer("P")), std::vector<std::string>{"P=$3FFFF8"});
        l.Answer("S=$3FFFF0");
        EXPECT_EQ(Texts(l.Answer("E"))[0].substr(0, 12), "E=$3FFFF0;E;");
        EXPECT_EQ(Texts(l.Answer("E")), std::vector<std::string>{"E=$3FFFF8;?;FFFFFFFFFFFFFFFF"});
    });
    // Replaces the big memory on the shared bus so later users do not inherit it.
    LoadScenario(TheBus(), "empty");
}

}  // namespace
}  // namespace vizmo::sim
