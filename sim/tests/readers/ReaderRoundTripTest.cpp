// The program's own readers decode the simulator's memory answers back to the
// simulator's ground truth: a check of the simulator against the readers, so
// that download tests can trust ExpectedRecords.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/BoundedQueue.h"
#include "protocol/ReplyParser.h"
#include "protocol/SafeLine.h"
#include "sim/LoggerModel.h"
#include "sim/MemoryCommands.h"
#include "sim/MemoryTruth.h"
#include "store/DataStore.h"

namespace vizmo::sim {
namespace {

constexpr int kNoDateYear = 42405;

LoggerKind DeviceTypeOf(LoggerModel kind) {
    switch (kind) {
        case LoggerModel::Soil3:
            return LoggerKind::dVizmo3;
        case LoggerModel::TempOnly:
            return LoggerKind::dTempOnly;
        case LoggerModel::Dendrometer:
            return LoggerKind::dAD;
        case LoggerModel::NbIot:
            return LoggerKind::d97;
        default:
            return LoggerKind::dVizmo4;
    }
}

// The reply text as the link hands it over: every frame from its "@".
std::string ReplyText(const Reply& reply) {
    std::string text;
    for (const ReplyFrame& f : reply) text += "@" + f.data;
    return text;
}

uint32_t AddressOfLine(const std::string& line) {
    return static_cast<uint32_t>(std::stoul(line.substr(4, 6), nullptr, 16));
}

struct Decoded {
    Measurement record;
    bool fromChunk = false;
    // The tail of a fast read goes through the safe reader, which counts
    // seconds from the previous tail, not from the record before it.
    bool secondsKnown = true;
};

void ExpectSame(const std::vector<Decoded>& got, const std::vector<ExpectedRecord>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Measurement& g = got[i].record;
        const ExpectedRecord& w = want[i];
        SCOPED_TRACE("record " + std::to_string(i) + " at " + std::to_string(w.address));
        EXPECT_EQ(static_cast<uint32_t>(g.Address), w.address);
        EXPECT_EQ(g.ErFlag, w.erFlag);
        EXPECT_EQ(g.year, w.year);
        EXPECT_EQ(g.month, w.month);
        EXPECT_EQ(g.day, w.day);
        EXPECT_EQ(g.hh, w.hour);
        EXPECT_EQ(g.mm, w.minute);
        if (got[i].secondsKnown) {
            EXPECT_EQ(g.ss, w.second);
        }
        // The safe reader leaves the date-time to the data store.
        if (got[i].fromChunk) {
            EXPECT_DOUBLE_EQ(g.dateTime, w.dateTime);
            EXPECT_EQ(g.gtm, w.zoneQuarters);
        }
        EXPECT_EQ(g.hum, w.hum);
        EXPECT_DOUBLE_EQ(g.t1, w.t1);
        EXPECT_DOUBLE_EQ(g.t2, w.t2);
        EXPECT_DOUBLE_EQ(g.t3, w.t3);
        EXPECT_EQ(g.mvs, w.mvs);
        if (::testing::Test::HasFailure()) return;
    }
}

MemoryScenario RoundTripScenario(LoggerModel kind) {
    MemoryScenario s = DefaultMemoryScenario(kind);
    s.records = 150;
    s.dateEvery = 50;
    s.zoneChanges = {{70, -20}};  // zone -05: nine hours back, across midnight
    s.chunksPerRead = 7;
    if (s.diagnosticEvery) s.diagnosticEvery = 40;
    return s;
}

TEST(ReaderRoundTripTest, FastAndSafeReadsDecodeToTheGroundTruth) {
    const LoggerModel kinds[] = {LoggerModel::Soil3,       LoggerModel::Soil4,
                                 LoggerModel::Vadlec,      LoggerModel::TempOnly,
                                 LoggerModel::Dendrometer, LoggerModel::NbIot};
    for (const LoggerModel kind : kinds) {
        SCOPED_TRACE(std::string(LoggerKindName(kind)));
        Logger logger(DefaultLoggerConfig(kind));
        logger.MemorySetup() = RoundTripScenario(kind);
        logger.RebuildMemory();
        const MemoryScenario& s = logger.MemorySetup();
        const uint32_t end = logger.Memory().endPointer;
        ExpectedReadOptions options;
        options.kind = kind;

        SafeLineSettings settings;
        settings.deviceType = DeviceTypeOf(kind);
        settings.TmpNan = -200;
        settings.now = [] { return EncodeDate(2024, 6, 1); };

        // Fast read from 0, as the download does it: chunks to the parser,
        // the tail's address checked, the tail itself to the safe reader.
        {
            DataStore module;
            BoundedQueue<Measurement> queue(100000);
            ReplyParser parser;
            parser.SetEvents(&module);
            parser.SetMeasurementQueue(&queue);
            parser.SetDeviceType(DeviceTypeOf(kind));
            parser.SetTmpNan(-200);
            parser.CurrentMeasurement().year = 0;
            std::vector<Decoded> got;
            SafeLineSession session;
            SafeLineOutput out;
            out.addMeasurement = [&](Measurement& m, const std::string&) {
                got.push_back({m, false, false});
            };
            logger.Answer("S=$000000");
            std::int32_t expected = 0, reported = 0, idx = 0;
            while (static_cast<uint32_t>(reported) < end) {
                const std::string reply = ReplyText(logger.Answer("D"));
                std::int32_t count = 0;
                std::string rest;
                // The first chunk is at the expected address (the previous
                // tail's address + 8).
                reported = expected;
                parser.DecodeReply(reply, expected, rest, count, idx, reported);
                queue.Drain([&](auto&& m) { got.push_back({m.value, true, true}); });
                ASSERT_EQ(reported, expected) << reply;
                expected += 8;
                parser.CurrentMeasurement().Address = reported;
                ASSERT_TRUE(
                    ParseSafeLine(rest, parser.CurrentMeasurement(), session, settings, out))
                    << rest;
            }
            ExpectSame(got, ExpectedRecords(s, 0, options));
        }

        // Safe read, from the start and from a bookmark behind the first
        // date record.
        options.safeRead = true;
        for (const uint32_t from : {0u, 0x40u}) {
            SCOPED_TRACE("safe read from " + std::to_string(from));
            Measurement record;
            record.year = kNoDateYear;
            SafeLineSession session;
            std::vector<Decoded> got;
            SafeLineOutput out;
            out.addMeasurement = [&](Measurement& m, const std::string& line) {
                m.Address = static_cast<std::int32_t>(AddressOfLine(line));
                got.push_back({m, false, true});
            };
            char command[16];
            std::snprintf(command, sizeof command, "S=$%06X", from);
            logger.Answer(command);
            for (uint32_t a = from; a < end; a += 8) {
                const std::string line = ReplyText(logger.Answer("E"));
                ASSERT_EQ(AddressOfLine(line), a);
                ParseSafeLine(line, record, session, settings, out);
            }
            ExpectSame(got, ExpectedRecords(s, from, options));
        }
    }
}

}  // namespace
}  // namespace vizmo::sim
