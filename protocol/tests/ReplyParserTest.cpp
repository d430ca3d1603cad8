/*
 * Drives ReplyParser::DecodeReply on replies made of 19-character chunks starting with "@D". Each
 * test checks what the parser posts and what it writes back into the caller's counters. The
 * fixture wires one parser to a DataStore, a measurement queue and a report queue. Parse passes a
 * Result's fields by reference and returns them, while Taken and Bars drain the two queues. The
 * tests cover the date, normal, Vadlec, ADC and diagnostic chunk layouts, the tail that carries
 * the next address, micrometre conversion, malformed input and a full or stalled measurement
 * queue.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/BoundedQueue.h"
#include "base/DateTime.h"
#include "base/Errors.h"
#include "base/NumberFormat.h"
#include "base/Rounding.h"
#include "protocol/ReplyParser.h"
#include "store/DataStore.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WindowFormatSettings.h"

namespace vizmo {
namespace {

using namespace std::chrono_literals;
using testing::TempHome;
using testing::WindowFormatSettings;

// After "@DD" come the date 20240402, the time 144500 and one hex zone byte, here C8.
const std::string kDate = "@DD20240402144500C8";    // 2 April 2024 14:45:00, zone -48
// After "@D" come the time 1430, the humidity ABC, three 12-bit temperature codes (190, FF0 and
// 7FF) and one mode digit, 3.
const std::string kNormal = "@D1430ABC190FF07FF3";  // 14:30, 0xABC, 25.0, -1.0, 127.9375, 3
const std::string kVadlec = "@D0A251230000000000";  // second 25, moisture 0x123
// The ADC value is split: its high byte 01 sits before "0ADC" and its low byte 23 after it, giving
// 0x0123.
const std::string kAdc = "@D1430010ADC2301900";     // 14:30, ADC 0x0123, t1 25.0
const std::string kAdcBig = "@D1430060ADC0001900";  // ADC 0x0600
const std::string kAdcBad = "@D1430XY0ADC2301900";

// The caller's counters of one DecodeReply call.
struct Result {
    int32_t check = 0;
    // These defaults let a test tell whether DecodeReply overwrote each field: count starts at -1,
    // addr at 0x100 and rest at "keep".
    int32_t count = -1;
    int32_t idx = 0;
    int32_t addr = 0x100;
    std::string rest = "keep";
};

class ReplyParserTest : public ::testing::Test {
  protected:
    ReplyParserTest() {
        // Every sink is attached before any DecodeReply call. The serial and device type set here
        // reappear in each posted Measurement.
        p.SetEvents(&dataStore);
        p.SetMeasurementQueue(&bct);
        p.SetReportQueue(&bar);
        p.SetSerial("94123456");
        p.SetDeviceType(LoggerKind::dVizmo3);
    }

    // r is taken by value, so passing the previous Result carries its counters into the next
    // reply.
    Result Parse(const std::string& reply, Result r = {}) {
        p.DecodeReply(reply, r.check, r.rest, r.count, r.idx, r.addr);
        return r;
    }

    std::vector<Measurement> Taken() {
        std::vector<Measurement> out;
        bct.Drain(
            [&](BoundedQueue<Measurement>::Message&& m) { out.push_back(std::move(m.value)); });
        return out;
    }

    std::vector<WorkerReport> Bars() {
        std::vector<WorkerReport> out;
        bar.Drain(
            [&](BoundedQueue<WorkerReport>::Message&& m) { out.push_back(std::move(m.value)); });
        return out;
    }

    // home and formats are declared before dataStore, so they are built before it and torn down
    // after it.
    TempHome home;
    WindowFormatSettings formats;
    DataStore dataStore;
    BoundedQueue<Measurement> bct{2000};
    BoundedQueue<WorkerReport> bar{2000};
    // p is declared last, so it is destroyed before the store and queues it points to.
    ReplyParser p;
};

// Remain is counted in whole days since date, so this text depends on today's clock.
std::string RemainText(DateTime date) {
    return Format("%2d.%2d/%d: Remain:%3d days", 2, 4, 2024, Trunc(Now() - date));
}

TEST_F(ReplyParserTest, DateChunkSetsTheClockAndPostsOneStatusText) {
    const DateTime date = EncodeDate(2024, 4, 2);
    // The text is built both before and after parsing, so a day boundary crossed in between still
    // matches one of them.
    const std::string before = RemainText(date);
    const Result r = Parse(kDate, {.check = 16, .count = 9, .idx = 5});
    const std::string after = RemainText(date);

    // count is overwritten with this reply's chunk count. check grows by 8 per chunk (16 to 24)
    // and idx by 1 (5 to 6).
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.check, 24);
    EXPECT_EQ(r.idx, 6);
    EXPECT_EQ(r.addr, 0x100);  // empty tail: address and rest unchanged
    EXPECT_EQ(r.rest, "keep");
    EXPECT_TRUE(Taken().empty());

    const Measurement& m = p.CurrentMeasurement();
    EXPECT_EQ(m.year, 2024);
    EXPECT_EQ(m.month, 4);
    EXPECT_EQ(m.day, 2);
    EXPECT_EQ(m.hh, 14);
    EXPECT_EQ(m.mm, 45);
    EXPECT_EQ(m.ss, 0);
    EXPECT_EQ(m.gtm, -48);

    const std::vector<WorkerReport> bars = Bars();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].typ, WorkerReportKind::tStatBar);
    EXPECT_EQ(bars[0].pos, 0);
    EXPECT_TRUE(bars[0].msg == before || bars[0].msg == after) << bars[0].msg;
    EXPECT_EQ(bars[0].msg.substr(0, 19), " 2. 4/2024: Remain:");
}

TEST_F(ReplyParserTest, DateChunkZoneBytesAndInvalidDates) {
    // Each zone byte maps to the gtm shown; 0x80 gives 0, the same as 0x00.
    const std::pair<const char*, int> zones[] = {{"00", 0}, {"50", 80},  {"51", 35},
                                                 {"80", 0}, {"C8", -48}, {"FF", -85}};
    for (const auto& [zone, gtm] : zones) {
        Parse("@DD20240402144500" + std::string(zone));
        EXPECT_EQ(p.CurrentMeasurement().gtm, gtm) << zone;
    }
    // Discards the status texts of the six valid dates, so the next check sees only the invalid
    // date.
    Bars();

    // Month 13 is still stored in the current record, but the invalid date posts no status text.
    Parse("@DD20241302144500C8");
    EXPECT_EQ(p.CurrentMeasurement().month, 13);
    EXPECT_TRUE(Bars().empty());
}

TEST_F(ReplyParserTest, NormalChunkLayoutByDeviceType) {
    struct Case {
        LoggerKind type;
        int32_t mvs;
        double t2;
        double t3;
        int32_t hum;
    };
    // mvs is the chunk's mode digit 3 for Vizmo3, AdMicro and d97. It is a fixed 202, 203 or 204
    // for Vizmo4, Vadlec and TempOnly, and -1 for an unknown type. TempOnly replaces t2 and t3
    // with -200 and the humidity with the HumNan value.
    const Case cases[] = {
        {LoggerKind::dUnknown, -1, -1.0, 127.9375, 0xABC},
        {LoggerKind::dVizmo3, 3, -1.0, 127.9375, 0xABC},
        {LoggerKind::dVizmo4, 202, -1.0, 127.9375, 0xABC},
        {LoggerKind::dVadlec, 203, -1.0, 127.9375, 0xABC},
        {LoggerKind::dTempOnly, 204, -200.0, -200.0, 7},
        {LoggerKind::dAdMicro, 3, -1.0, 127.9375, 0xABC},
        {LoggerKind::d97, 3, -1.0, 127.9375, 0xABC},
    };
    p.SetHumNan(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        p.SetDeviceType(c.type);
        Parse(kDate + kNormal);
        const std::vector<Measurement> got = Taken();
        ASSERT_EQ(got.size(), 1u);
        const Measurement& m = got[0];
        EXPECT_EQ(m.hh, 14);
        EXPECT_EQ(m.mm, 30);
        EXPECT_EQ(m.ss, 0);
        EXPECT_EQ(m.hum, c.hum);
        EXPECT_EQ(m.t1, 25.0);
        EXPECT_EQ(m.t2, c.t2);
        EXPECT_EQ(m.t3, c.t3);
        EXPECT_EQ(m.mvs, c.mvs);
        // RawFields keeps the 16 characters after "@D" without the mode digit. Address is 0x100 +
        // 8 because the date chunk at 0x100 comes first.
        EXPECT_EQ(m.RawFields, "1430ABC190FF07FF");
        EXPECT_EQ(m.Address, 0x108);
        EXPECT_EQ(m.DeviceType, c.type);
        EXPECT_EQ(m.serial, "94123456");
        EXPECT_EQ(m.ReplyChunk, kNormal);
        EXPECT_EQ(m.dateTime, EncodeDateTime(2024, 4, 2, 14, 30, 0));
        EXPECT_EQ(m.ErFlag, 0);
        EXPECT_EQ(m.gtm, -48);
    }

    // This reply has no date chunk, so the date from earlier parses carries over. Minute field 75
    // is stored as 15, and t1 code 0x800 as -128.
    Parse("@D1475ABC800FF07FF3");
    const std::vector<Measurement> got = Taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mm, 15);
    EXPECT_EQ(got[0].t1, -128.0);
}

TEST_F(ReplyParserTest, VadlecChunkSetsSecondsAndSwitchesTheDataStore) {
    p.SetDeviceType(LoggerKind::dVadlec);
    dataStore.SetDateTimeFormatVadlec("dd.mm.yyyy hh:nn:ss");
    // The Vadlec chunk takes hour and minute from the normal chunk before it and adds second 25.
    // It puts moisture 0x123 in hum and sets every temperature to -100.
    Parse(kDate + kNormal + kVadlec);
    const std::vector<Measurement> got = Taken();
    ASSERT_EQ(got.size(), 2u);
    const Measurement& v = got[1];
    EXPECT_EQ(v.hh, 14);
    EXPECT_EQ(v.mm, 30);
    EXPECT_EQ(v.ss, 25);
    EXPECT_EQ(v.hum, 0x123);
    EXPECT_EQ(v.t1, -100.0);
    EXPECT_EQ(v.t2, -100.0);
    EXPECT_EQ(v.t3, -100.0);
    EXPECT_EQ(v.mvs, 203);
    EXPECT_EQ(v.dateTime, EncodeDateTime(2024, 4, 2, 14, 30, 25));
    // Parsing a Vadlec chunk also switches the store into Vadlec mode and to its Vadlec date-time
    // format.
    EXPECT_TRUE(dataStore.VadlecMode());
    EXPECT_EQ(dataStore.DateTimeFormat(), "dd.mm.yyyy hh:nn:ss");
}

TEST_F(ReplyParserTest, AdcChunkLayoutAndMicrometres) {
    p.SetTmpNan(-200);
    p.SetHumNan(7);
    p.SetMicroSlope(0.5);
    p.SetMicroInter(0);
    struct Case {
        LoggerKind type;
        bool micro;
        const std::string& chunk;
        int32_t adc;
        int32_t hum;
        int32_t mvs;
        LoggerKind typeAfter;
    };
    // With ShowMicro on, 0x600 = 1536 becomes (1536 - 0) * 0.5 = 768 in hum with mvs 206. A dAD
    // parser also switches itself to dAdMicro. A Vizmo4 ignores the ADC value and stores the
    // HumNan value 7.
    const Case cases[] = {
        {LoggerKind::dAD, false, kAdc, 0x123, 0x123, 205, LoggerKind::dAD},
        {LoggerKind::dAD, true, kAdcBig, 0x600, 768, 206, LoggerKind::dAdMicro},
        {LoggerKind::dAdMicro, true, kAdcBig, 0x600, 768, 206, LoggerKind::dAdMicro},
        {LoggerKind::dVizmo4, false, kAdc, 7, 7, 202, LoggerKind::dVizmo4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        p.SetDeviceType(c.type);
        p.SetShowMicro(c.micro);
        Parse(kDate + c.chunk);
        const std::vector<Measurement> got = Taken();
        ASSERT_EQ(got.size(), 1u);
        const Measurement& m = got[0];
        EXPECT_EQ(m.hh, 14);
        EXPECT_EQ(m.mm, 30);
        EXPECT_EQ(m.ss, 0);
        EXPECT_EQ(m.adc, c.adc);
        EXPECT_EQ(m.hum, c.hum);
        EXPECT_EQ(m.t1, 25.0);
        EXPECT_EQ(m.t2, -200.0);
        EXPECT_EQ(m.t3, -200.0);
        EXPECT_EQ(m.mvs, c.mvs);
        EXPECT_EQ(m.DeviceType, c.typeAfter);
        EXPECT_EQ(p.DeviceType(), c.typeAfter);
    }
}

TEST_F(ReplyParserTest, AdcCountThatIsNotHexStopsTheReplyAfterEarlierChunks) {
    Result r;
    // The bad ADC byte throws ConvertError out of DecodeReply. The first normal chunk was already
    // posted; the one after the bad chunk never is.
    EXPECT_THROW(
        p.DecodeReply(kDate + kNormal + kAdcBad + kNormal, r.check, r.rest, r.count, r.idx, r.addr),
        ConvertError);
    const std::vector<Measurement> got = Taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ReplyChunk, kNormal);
}

TEST_F(ReplyParserTest, MicroConv) {
    EXPECT_EQ(p.MicroConv(100), 100);  // conversion off
    p.SetShowMicro(true);
    p.SetMicroSlope(0.2716909629901287);
    // Inputs below 256 give 8890, and 256 to 1279 give 0. From 1280 up the result is (n - inter) *
    // slope, rounded: 1280 * 0.27169 = 347.8 gives 348.
    const std::pair<int32_t, int32_t> cases[] = {{0, 8890}, {255, 8890}, {256, 0},
                                                 {1279, 0}, {1280, 348}, {4095, 1113}};
    for (const auto& [n, um] : cases) EXPECT_EQ(p.MicroConv(n), um) << n;
    p.SetMicroInter(100);
    // With inter 100: (1280 - 100) * 0.27169 = 320.6, which rounds to 321.
    EXPECT_EQ(p.MicroConv(1280), 321);
}

TEST(ReplyParserTimeDeltaTest, DaysSincePreviousRecord) {
    const DateTime t = EncodeDateTime(2024, 4, 2, 15, 0, 0);
    // The result is t minus the previous time, in days, so a later previous time gives a negative
    // value. A previous time of 0 or 0.9 minute gives 0.
    EXPECT_EQ(ReplyParser::timeDelta(t, 0), 0);
    EXPECT_EQ(ReplyParser::timeDelta(t, 0.9 / 1440), 0);
    EXPECT_NEAR(ReplyParser::timeDelta(t, EncodeDateTime(2024, 4, 2, 14, 45, 0)), 15.0 / 1440,
                1e-9);
    EXPECT_DOUBLE_EQ(ReplyParser::timeDelta(t, t + 1), -1.0);
}

TEST_F(ReplyParserTest, DateChunkThenDataChunksAcrossReplies) {
    const std::string tail = "@E=$000118;E;15:15;0ABC;0190;0190;0190;01";
    // The chunks sit at 0x100, 0x108 and 0x110, so check gains 24. The trailing "@E" text comes
    // back in rest, and its address 0x118 in addr.
    const Result r = Parse(kDate + "@D1445ABC1901901901" + "@D1500ABC1901901901" + tail,
                           {.check = 0x100, .idx = 0, .addr = 0x100});
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.check, 0x100 + 24);
    EXPECT_EQ(r.idx, 3);
    EXPECT_EQ(r.addr, 0x118);
    EXPECT_EQ(r.rest, tail);

    // The next reply continues from the state this one left: the third measurement continues the
    // idx sequence and takes its timeDelta from the second.
    Parse("@D1515ABC1901901901");
    const std::vector<Measurement> got = Taken();
    ASSERT_EQ(got.size(), 3u);
    const int minutes[] = {14 * 60 + 45, 15 * 60, 15 * 60 + 15};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Measurement idx counts posted measurements from 0. It is not the caller's idx, which the
        // date chunk also advanced.
        EXPECT_EQ(got[i].idx, i);
        EXPECT_EQ(got[i].dateTime, EncodeDateTime(2024, 4, 2, minutes[i] / 60, minutes[i] % 60, 0));
        EXPECT_NEAR(got[i].timeDelta, i == 0 ? 0.0 : 15.0 / 1440, 1e-9);
    }
    EXPECT_EQ(got[0].Address, 0x108);
    EXPECT_EQ(got[1].Address, 0x110);
    EXPECT_EQ(p.EventsCount(), 3);
    EXPECT_EQ(p.PreviousMeasurement().dateTime, got[2].dateTime);
}

TEST_F(ReplyParserTest, UndatedAndInvalidTimesAreFlagged) {
    Parse(kNormal);  // before any date chunk of the download: year 0
    Parse(kDate + "@D2500ABC1901901901");
    const std::vector<Measurement> got = Taken();
    ASSERT_EQ(got.size(), 2u);
    // A record with no date gets ErFlag 34 and dateTime 0. Hour 25 gives ErFlag 33 and keeps only
    // the date.
    EXPECT_EQ(got[0].ErFlag, 34);
    EXPECT_EQ(got[0].dateTime, 0.0);
    EXPECT_EQ(got[1].ErFlag, 33);
    EXPECT_EQ(got[1].dateTime, EncodeDate(2024, 4, 2));
}

TEST_F(ReplyParserTest, TailGivesTheNextAddress) {
    struct Case {
        std::string reply;
        int32_t count;
        int32_t addr;
        const char* rest;
    };
    // A non-empty tail replaces rest and sets addr from the hex after "=$", including more than
    // six digits as in 0001F40. addr becomes 0 for "@D12", "@E=$XYZ;" and ";E=$000100". With no
    // tail, both stay as they were.
    const Case cases[] = {
        {"X=$0001F40;E;12:30", 0, 0x1F40, "X=$0001F40;E;12:30"},
        {"@E=$000100;E;12:30;0ABC", 0, 0x100, "@E=$000100;E;12:30;0ABC"},
        {";E=$000100", 0, 0, ";E=$000100"},
        {"@E=$XYZ;", 0, 0, "@E=$XYZ;"},
        {"", 0, 0x55, "keep"},
        {kNormal + "@D12", 1, 0, "@D12"},
        {kNormal + "@E=$0001", 1, 1, "@E=$0001"},
        {kNormal + kNormal, 2, 0x55, "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const Result r = Parse(c.reply, {.addr = 0x55});
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.addr, c.addr);
        EXPECT_EQ(r.rest, c.rest);
    }
}

TEST_F(ReplyParserTest, DiagnosticChunkAdvancesCountersButPostsNothing) {
    // The diagnostic chunk starts like a date chunk but carries 20EA. It sits at 0x108 and adds to
    // count and check, but posts no Measurement. Instead it is logged with the current date, its
    // address and its two fields.
    const Result r = Parse(kDate + "@DD20EA240301241231" + kNormal, {.addr = 0x100});
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.check, 24);
    const std::vector<Measurement> got = Taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Address, 0x110);
    // The normal chunk is at 0x110 yet is measurement 0, because the diagnostic chunk was not
    // counted as one.
    EXPECT_EQ(got[0].idx, 0);
    EXPECT_EQ(dataStore.DiagnosticLines(),
              (std::vector<std::string>{"2024.04.02 14:45:00;0x0108;20EA;240301241231"}));
}

TEST_F(ReplyParserTest, MalformedRepliesNeverCrash) {
    const std::vector<std::string> replies = {
        "@D",
        "@DD",
        "@DD2024",
        "@D0A",
        "@DADC",
        "xx@DDyy",
        "@D@D@D@D@D@D@D@D@D@D",
        "@DDFFFFFFFFFFFFFFFF@DD0000",
        std::string(19, '\0') + "@D",
        std::string("@D\x7f\x00\xff\xfe@D", 8),
        "=;=;=",
        "@DD99999999999999999999999",
        kNormal.substr(0, 7) + "@DD",
    };
    std::mt19937 rng(12345);
    const std::string alphabet = "@D0123456789ABCDEF;=$ADCX-+ \r\n";
    std::vector<std::string> random;
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        const size_t len = rng() % 90;
        for (size_t k = 0; k < len; ++k) s += alphabet[rng() % alphabet.size()];
        random.push_back(std::move(s));
    }
    p.SetShowMicro(true);
    p.SetMicroSlope(1e3);
    for (const std::vector<std::string>* set : {&replies, &std::as_const(random)}) {
        for (const std::string& reply : *set) {
            for (LoggerKind t : {LoggerKind::dAD, LoggerKind::dTempOnly}) {
                p.SetDeviceType(t);
                // The counters start near INT32_MAX, so the parser's counter arithmetic runs at
                // the top of the int32 range.
                Result r{.check = INT32_MAX - 8, .idx = INT32_MAX, .addr = INT32_MAX};
                try {
                    p.DecodeReply(reply, r.check, r.rest, r.count, r.idx, r.addr);
                } catch (const ConvertError&) {
                    // a garbled ADC count or 20EE clock: reported, not a crash
                }
            }
        }
        // The queues are drained after each set; the final check is that none of these parses
        // dropped a measurement.
        Taken();
        Bars();
    }
    EXPECT_EQ(p.LostMeasurements(), 0u);
}

TEST_F(ReplyParserTest, FullMainQueueLosesNoMeasurement) {
    // A three-slot queue read by a lagging consumer thread makes the parser's posts find the queue
    // full.
    BoundedQueue<Measurement> small(3);
    p.SetMeasurementQueue(&small);
    constexpr int kReplies = 10;
    constexpr int kChunks = 30;
    std::vector<int32_t> seen;
    std::thread consumer([&] {
        while (seen.size() < kReplies * kChunks) {
            // The consumer gives up after 2 s without data, so a stalled parser fails the test
            // instead of hanging it.
            if (!small.WaitNotEmpty(2000ms)) break;
            std::this_thread::sleep_for(1ms);  // a window that lags behind
            small.Drain(
                [&](BoundedQueue<Measurement>::Message&& m) { seen.push_back(m.value.idx); });
        }
    });
    Result r;
    for (int i = 0; i < kReplies; ++i) {
        std::string reply = kDate;
        for (int k = 0; k < kChunks; ++k) reply += kNormal;
        // Passing r back in carries the counters across replies, and all 300 measurements must
        // arrive in order with idx 0 to 299.
        r = Parse(reply, r);
    }
    consumer.join();
    EXPECT_EQ(p.LostMeasurements(), 0u);
    ASSERT_EQ(seen.size(), static_cast<size_t>(kReplies * kChunks));
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<int32_t>(i));
}

TEST_F(ReplyParserTest, MeasurementsThatCannotBePostedAreCounted) {
    BoundedQueue<Measurement> small(2);
    p.SetMeasurementQueue(&small);
    p.SetPostTimeout(10ms);
    // With no consumer and a 10 ms post timeout, two of the four measurements fit and two are
    // counted as lost, while EventsCount still reaches 4.
    Parse(kDate + kNormal + kNormal + kNormal + kNormal);
    EXPECT_EQ(small.size(), 2u);
    EXPECT_EQ(p.LostMeasurements(), 2u);
    EXPECT_EQ(p.EventsCount(), 4);
}

}  // namespace
}  // namespace vizmo
