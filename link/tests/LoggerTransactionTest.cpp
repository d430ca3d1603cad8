/*
 * Exercises AdapterLink's request-and-answer traffic with the adapter and its logger over the
 * simulated bus. It covers reading the adapter number and versions, platform touches, opening a
 * closed adapter, and RunLoggerTransaction with scripted replies and injected faults. Each case
 * checks the end state, the reply text the link assembles and, where it matters, the last bytes
 * read or the time taken. Scripted replies replace the logger's handler for "Z", and faults are
 * added to the bus before the call they affect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link/AdapterLink.h"
#include "link/D2xxTransport.h"
#include "link/tests/LinkTestSupport.h"
#include "sim/AdapterModel.h"
#include "sim/Fault.h"
#include "sim/LoggerModel.h"
#include "testsupport/LoggerOrder.h"

namespace vizmo {
namespace {

using sim::Fault;
using sim::FaultKind;
using sim::FaultTarget;
using sim::ReplyFrame;
using testing::Bytes;
using testing::LoggerOrder;
using testing::MakeFault;
using testing::SimLinkTest;

// Compares from the back, so a tail longer than all gives false and no copy is made.
bool EndsWith(const Bytes& all, const Bytes& tail) {
    return all.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), all.rbegin());
}

class LoggerTransactionTest : public SimLinkTest {
  protected:
    // Makes the logger answer "Z" with the given frames.
    void AnswerZWith(sim::Reply reply) {
        // reply is captured by value into both lambdas, so the handler keeps it after AnswerZWith
        // returns.
        bus().WithAdapter(adapter_, [reply](sim::Adapter& a) {
            a.GetLogger()->SetCommand("Z",
                                      [reply](sim::Logger&, const std::string&) { return reply; });
        });
    }

    std::vector<std::string> Heard() {
        std::vector<std::string> heard;
        // Copies out the orders the simulated logger received, read inside the bus callback.
        bus().WithAdapter(adapter_, [&](sim::Adapter& a) { heard = a.GetLogger()->Heard(); });
        return heard;
    }
};

TEST_F(LoggerTransactionTest, AdapterNumberAndVersions) {
    AdapterLink& link = OpenAdapterWithLogger();
    EXPECT_EQ(link.AdapterNumber(), "00-000012345678*73");
    uint8_t hw = 0, fw = 0;
    EXPECT_TRUE(link.ReadHwFw(hw, fw));
    EXPECT_EQ(hw, 209);
    EXPECT_EQ(fw, 37);

    // Only the status byte comes back: the link marks the answer as short.
    bus().AddFault(adapter_, MakeFault(FaultKind::ShortAnswer, true));
    // A one-shot short answer makes ReadHwFw fail, while the buffer's first byte still holds the
    // status, 0x3C here.
    EXPECT_FALSE(link.ReadHwFw(hw, fw));
    EXPECT_EQ(link.Buffer()[0], 0x3C);

    // No answer at all: status 255, and the number read before is kept.
    bus().AddFault(adapter_, MakeFault(FaultKind::Silence, false, FaultTarget::Adapter));
    EXPECT_EQ(link.AdapterNumber(), "");
    EXPECT_EQ(link.Buffer()[0], 255);
    EXPECT_EQ(link.LastAdapterNumber(), "00-000012345678*73");
}

TEST_F(LoggerTransactionTest, PlatformTouchReadsTheCodeAndAnIdentifierAfterCodeZero) {
    AdapterLink& link = OpenAdapterWithLogger();
    uint8_t plat = 0;
    // Without faults the touch succeeds and reports code 0x55.
    EXPECT_TRUE(link.PlatformTouch(plat));
    EXPECT_EQ(plat, 0x55);

    bus().AddFault(adapter_, MakeFault(FaultKind::PlatformIdentifier, true));
    // With the identifier fault the code is 0, and buffer bytes 1 to 8 carry the adapter's
    // configured identifier.
    EXPECT_TRUE(link.PlatformTouch(plat));
    EXPECT_EQ(plat, 0x00);
    Bytes expected;
    bus().WithAdapter(adapter_, [&](sim::Adapter& a) {
        expected.assign(a.Config().platformIdentifier.begin(), a.Config().platformIdentifier.end());
    });
    const Bytes identifier(link.Buffer().begin() + 1, link.Buffer().begin() + 9);
    EXPECT_EQ(identifier, expected);

    bus().DetachLogger(adapter_);
    EXPECT_TRUE(link.PlatformTouch(plat));
    EXPECT_EQ(plat, 0x33);  // nothing to report
}

TEST_F(LoggerTransactionTest, AdapterPresentOpensAClosedAdapterAndTellsItsNumber) {
    adapter_ = bus().AddAdapter();
    AdapterLink& link = NewLink();
    std::vector<std::string> restarted;
    // Once the link opens the closed adapter, the restart callback receives the adapter number.
    link.SetOnRestartAdapter([&](const std::string& n) { restarted.push_back(n); });
    EXPECT_TRUE(link.AdapterPresent());
    EXPECT_TRUE(bus().IsOpen(adapter_));
    EXPECT_EQ(restarted, std::vector<std::string>{"00-000012345678*73"});
}

TEST_F(LoggerTransactionTest, AnswersEndInTheirStates) {
    const sim::Reply twoFrames{{ReplyFrame::Type::Text, "ABC"}, {ReplyFrame::Type::Text, "DEF"}};
    const sim::Reply oneFrame{{ReplyFrame::Type::Text, "ABC"}};
    struct Case {
        std::string name;
        sim::Reply reply;
        std::vector<Fault> faults;
        TransactionState state;
        std::string text;
        Bytes tail;  // the last bytes the link read, when they matter
    };
    const Case cases[] = {
        {"two text frames",
         twoFrames,
         {},
         TransactionState::xFinal,
         "@ABC@DEF",
         {0x40, 0x41, 0x42, 0x43, 0x0D, 0x7F, 0x40, 0x44, 0x45, 0x46, 0x0D, 0x00}},
        {"doubled 7F",
         oneFrame,
         {MakeFault(FaultKind::DoubledEnd)},
         TransactionState::xJRNBug,
         "@ABC",
         {0x40, 0x41, 0x42, 0x43, 0x7F, 0x7F}},
        {"hex frame",
         {{ReplyFrame::Type::Hex, "\x01\x02\x03\x04\x05\x06\xAB"}, {ReplyFrame::Type::Text, "X"}},
         {},
         TransactionState::xFinal,
         "~010203040506AB@X",
         {}},
        {"garbage before the frame",
         twoFrames,
         {MakeFault(FaultKind::Garbage)},
         TransactionState::xFinal,
         "@ABC@DEF",
         {}},
        {"repeated frame",
         twoFrames,
         {MakeFault(FaultKind::RepeatFrame)},
         TransactionState::xFinal,
         "@ABC@DEF",
         {}},
        {"adapter time-out byte",
         twoFrames,
         {MakeFault(FaultKind::LoggerTimeout)},
         TransactionState::xTimeOut,
         "",
         {0xFE}},
        {"platform time-out",
         twoFrames,
         {MakeFault(FaultKind::PlatformTimeout)},
         TransactionState::xTimeOut,
         "",
         {}},
        {"no first answer byte",
         twoFrames,
         {MakeFault(FaultKind::Silence, false, FaultTarget::Logger)},
         TransactionState::xTimeOut,
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdapterLink& link = OpenAdapterWithLogger();
        AnswerZWith(c.reply);
        for (const Fault& f : c.faults) bus().AddFault(adapter_, f);
        // Seeded with stale text so each case shows the reply is overwritten, even with an empty
        // string on time-outs.
        std::string reply = "stale";
        // Text frames appear in the reply with a leading @, and hex frames with ~ and their bytes
        // in uppercase hex, joined in order. Garbage or a repeated frame still yields the clean
        // text, while a doubled end byte ends in xJRNBug.
        EXPECT_EQ(link.RunLoggerTransaction(LoggerOrder("Z"), reply), c.state);
        EXPECT_EQ(link.CurrentTransactionState(), c.state);
        EXPECT_EQ(reply, c.text);
        if (!c.tail.empty()) {
            EXPECT_TRUE(EndsWith(bus().BytesRead(adapter_), c.tail));
        }
        // Tearing down and setting up by hand gives each case a fresh bus and link inside one
        // test.
        TearDown();
        SetUp();
    }
}

TEST_F(LoggerTransactionTest, AnswerBytesReachTheByteCallbacks) {
    AdapterLink& link = OpenAdapterWithLogger();
    AnswerZWith({{ReplyFrame::Type::Text, "AB"}, {ReplyFrame::Type::Text, "C"}});
    std::string bytes;
    int ends = 0;
    link.SetOnByte([&](uint8_t b) { bytes += static_cast<char>(b); });
    link.SetOnEndByte([&](uint8_t b) { ends += b; });
    std::string reply;
    EXPECT_EQ(link.RunLoggerTransaction(LoggerOrder("Z"), reply), TransactionState::xFinal);
    // The byte callback sees each frame's bytes with their CR and the 0x7F between frames. It does
    // not see the 0x40 that precedes each frame in the bytes read.
    EXPECT_EQ(bytes,
              "AB\r\x7F"
              "C\r");
    EXPECT_EQ(ends, 2);  // once per frame
}

TEST_F(LoggerTransactionTest, RestartRequestedByThePlatformEndsWithoutSending) {
    AdapterLink& link = OpenAdapterWithLogger();
    // Recorded so the test can show the link reopened the adapter.
    const uintptr_t before = link.PortHandle();
    bus().AddFault(adapter_, MakeFault(FaultKind::PlatformRestart, true));
    std::string reply = "stale";
    EXPECT_EQ(link.RunLoggerTransaction(LoggerOrder("Z"), reply), TransactionState::xUx);
    EXPECT_EQ(reply, "");
    // The logger heard nothing: the restart ends the transaction before the order is sent.
    EXPECT_TRUE(Heard().empty());
    EXPECT_NE(link.PortHandle(), before);  // reopened
    EXPECT_TRUE(bus().IsOpen(adapter_));
}

TEST_F(LoggerTransactionTest, AdapterUnpluggedWhilePollingEndsWithNoAdapter) {
    // Without a logger the platform answers "nothing to report" and the link
    // keeps polling; the adapter goes after two polls (5 + 1 bytes each).
    adapter_ = bus().AddAdapter();
    AdapterLink& link = NewLink();
    ASSERT_TRUE(link.StartCommunication());
    // Unplugging after exactly 12 bytes lets both polls complete. The read count confirms nothing
    // more was read.
    bus().UnplugAfterBytes(adapter_, 12);
    std::string reply;
    EXPECT_EQ(link.RunLoggerTransaction(LoggerOrder("Z"), reply), TransactionState::xNoAdapter);
    EXPECT_EQ(bus().BytesRead(adapter_).size(), 12u);
}

TEST_F(LoggerTransactionTest, FrameCutShortEndsAboutOneSecondAfterItBegan) {
    AdapterLink& link = OpenAdapterWithLogger();
    AnswerZWith({{ReplyFrame::Type::Text, "ABCDEFGH"}});
    bus().AddFault(adapter_, MakeFault(FaultKind::CutFrame));
    std::string reply;
    const testing::Stopwatch watch;
    // The cut frame leaves the link waiting for the rest. The bounds check that it gives up about
    // a second after the frame began, with an empty reply.
    EXPECT_EQ(link.RunLoggerTransaction(LoggerOrder("Z"), reply), TransactionState::xErrorRespond);
    EXPECT_GT(watch.Seconds(), 0.9);
    EXPECT_LT(watch.Seconds(), 2.0);
    EXPECT_EQ(reply, "");
}

TEST_F(LoggerTransactionTest, StopRequestFromAnotherThreadEndsPolling) {
    adapter_ = bus().AddAdapter();  // no logger: the platform never gets ready
    AdapterLink& link = NewLink();
    ASSERT_TRUE(link.StartCommunication());
    // The stop comes from a second thread after 100 ms, while RunLoggerTransaction is polling on
    // this one.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        link.SetTerminated(true);
    });
    std::string reply;
    const testing::Stopwatch watch;
    // A stop request ends the transaction in xPesCip.
    EXPECT_EQ(link.RunLoggerTransaction(LoggerOrder("Z"), reply), TransactionState::xPesCip);
    const double seconds = watch.Seconds();
    stopper.join();
    EXPECT_LT(seconds, 1.0);  // well before the 1200 ms budget
}

TEST_F(LoggerTransactionTest, ReadRawAnswerTakesTheRawAnswer) {
    AdapterLink& link = OpenAdapterWithLogger();
    AnswerZWith({{ReplyFrame::Type::Raw, "\x7F"}});
    FrameBuffer answer;
    // Filled with 0xEE so the test sees which bytes ReadRawAnswer writes: the answer byte and a 0
    // after it.
    answer.fill(0xEE);
    int ends = 0;
    link.SetOnEndByte([&](uint8_t) { ++ends; });
    // Returns the answer length, 1 here, and fires the end-byte callback once.
    EXPECT_EQ(link.ReadRawAnswer(LoggerOrder("Z"), answer, 557), 1);
    EXPECT_EQ(answer[0], 0x7F);
    EXPECT_EQ(answer[1], 0x00);
    EXPECT_EQ(ends, 1);

    bus().AddFault(adapter_, MakeFault(FaultKind::Silence, false, FaultTarget::Logger));
    // With the logger silenced no byte arrives, and the length is 0.
    EXPECT_EQ(link.ReadRawAnswer(LoggerOrder("Z"), answer, 557), 0);
}

}  // namespace
}  // namespace vizmo
