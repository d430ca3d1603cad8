/*
 * Tests the simulated adapter through a raw port on the shared bus and, in one test, through a
 * standalone Adapter. The fixture resets the bus, adds one adapter with a Soil4 logger and resets
 * again afterwards, so every test starts from that single device. Ask writes a command and returns
 * whatever Collect gathers. The tests check exact answer bytes, so a change to framing, status
 * bytes or a fault's pattern shows up here byte by byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/AdapterModel.h"
#include "sim/Bus.h"
#include "sim/Fault.h"
#include "tests/SimHarness.h"

namespace vizmo::sim {
namespace {

using namespace std::chrono_literals;
using testing::B;
using testing::Bytes;
using testing::Cat;
using testing::LoggerFrame;
using testing::RawPort;
using testing::Text;

// The adapter's own commands that several tests send.
const Bytes kNumber = B({0x01, 0xF0});
const Bytes kHwFw = B({0x01, 0xF1});
const Bytes kTouch = B({0x01, 0xC0});

// "@" + text + CR + end byte.
Bytes Frame(const std::string& text, uint8_t end) {
    // For example, Frame("W.", 0x00) is '@', 'W', '.', 0x0D, 0x00.
    return Cat({Text("@" + text), B({0x0D, end})});
}

class SimAdapterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // TheBus is process-wide, so the resets in SetUp and TearDown keep tests from seeing each
        // other's devices, faults and latency.
        TheBus().Reset();
        adapter_ = TheBus().AddAdapter();
        TheBus().AttachLogger(adapter_, LoggerModel::Soil4);
    }
    void TearDown() override { TheBus().Reset(); }

    Bytes Ask(RawPort& port, const Bytes& command) {
        EXPECT_EQ(port.Send(command), d2xx::kOk);
        return port.Collect();
    }

    DeviceId adapter_ = -1;
};

TEST_F(SimAdapterTest, AdapterCommandsAnswerStatusAndData) {
    RawPort port;
    ASSERT_EQ(port.openStatus(), d2xx::kOk);
    EXPECT_EQ(Ask(port, kNumber), B({0x00, 0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(Ask(port, kHwFw), B({0x00, 209, 37}));
    EXPECT_EQ(Ask(port, kTouch), B({0x55}));
    TheBus().DetachLogger(adapter_);
    EXPECT_EQ(Ask(port, kTouch), B({0x33})) << "no logger: a code that means poll again";
    EXPECT_EQ(Ask(port, LoggerFrame("#")), B({0xFE})) << "no logger: time-out";
}

TEST_F(SimAdapterTest, BootLoaderTakesEightByteFramesUntilReopenAndCommitSetsFirmware) {
    {
        RawPort port;
        EXPECT_EQ(Ask(port, B({0x01, 0xFA})), B({0x00}));
        // In the boot loader, 01 F0 is just the start of an 8-byte frame.
        EXPECT_EQ(Ask(port, Cat({kNumber, B({1, 2, 3, 4, 5, 6})})), B({0x00}));
    }
    RawPort port;  // reopened: back to adapter commands
    // The four-byte commit answers 00, and its last byte, 0x26, becomes the firmware byte that 01
    // F1 reports next.
    EXPECT_EQ(Ask(port, B({0x03, 0x60, 0x00, 0x26})), B({0x00}));
    EXPECT_EQ(Ask(port, kHwFw), B({0x00, 209, 0x26}));
    TheBus().WithAdapter(adapter_, [](Adapter& a) {
        // Only the eight bytes sent inside the boot loader form a frame, not the 01 FA that
        // entered it: first byte 0x01, last byte 6.
        ASSERT_EQ(a.BootFrames().size(), 1u);
        EXPECT_EQ(a.BootFrames()[0][0], 0x01);
        EXPECT_EQ(a.BootFrames()[0][7], 6);
    });
}

TEST_F(SimAdapterTest, LoggerCommandsOfASoilLogger) {
    RawPort port;
    struct Case {
        std::string command;
        std::string reply;
    } cases[] = {
        {" ", "QLT4 ^1A%02.51&54#94123456*."},
        {"#", "#=94123456"},
        {"W", "W."},
        {"Q", "Q=0ABC;0190;0188;0180;01"},
        {"L", "L=01"},
        {"L=00", "L=00"},
        {"L", "L=00"},
        {"H", "H=0ABC"},
        {"M=08", "M=08"},
        {"M", "M=08"},
        {"B=$01A2F8", "B=$01A2F8"},
        {"B", "B=$01A2F8"},
        {"S=$3FFFF8", "S=$3FFFF8"},
        {"E", "E=$3FFFF8;?;FFFFFFFFFFFFFFFF"},
        {"97", "."},
        {"Z", "."},
    };
    // The cases run in order on one logger, so each write (L=00, M=08, B=…, S=…) is what the
    // following read returns; reordering the table breaks those reads.
    for (const Case& c : cases)
        EXPECT_EQ(Ask(port, LoggerFrame(c.command)), Frame(c.reply, 0x00)) << c.command;
}

TEST_F(SimAdapterTest, MultiFrameAnswerUsesMoreEndBytesUntilTheLast) {
    TheBus().WithAdapter(adapter_, [](Adapter& a) {
        a.GetLogger()->SetCommand("X", [](Logger&, const std::string&) {
            return Reply{{ReplyFrame::Type::Text, "ABC"},
                         {ReplyFrame::Type::Hex, std::string("\x01\x02\x03\x04\x05\x06\xFF", 7)},
                         {ReplyFrame::Type::Text, "DEF"}};
        });
        // A block frame carries no end byte of its own.
        a.GetLogger()->SetCommand("Y", [](Logger&, const std::string&) {
            return Reply{{ReplyFrame::Type::Text, "A"}, {ReplyFrame::Type::Block, "12"}};
        });
    });
    RawPort port;
    // Every frame but the last ends with 0x7F and the last ends with 0x00; the hex frame comes out
    // as '~', its seven raw bytes and its own end byte.
    EXPECT_EQ(Ask(port, LoggerFrame("X")),
              Cat({Frame("ABC", 0x7F), B({'~', 1, 2, 3, 4, 5, 6, 0xFF, 0x7F}), Frame("DEF", 0)}));
    // The block frame's "12" arrives as the characters '0', '1', '2' with nothing after them.
    EXPECT_EQ(Ask(port, LoggerFrame("Y")), Cat({Frame("A", 0x7F), Text("012")}));
}

TEST_F(SimAdapterTest, EachFaultGivesItsBytePattern) {
    // The logger's correct answer to "#", which garbage and repeat still deliver after their extra
    // bytes.
    const Bytes serial = Frame("#=94123456", 0x00);
    struct Case {
        const char* fault;
        Bytes command;
        Bytes expected;
    } cases[] = {
        {"doubled-end", LoggerFrame("#"), Cat({Text("@#=94123456"), B({0x7F, 0x7F})})},
        {"cut-frame", LoggerFrame("#"), Text("@#=941")},
        {"cut-frame value=2", LoggerFrame("#"), Text("@#")},
        {"garbage", LoggerFrame("#"), Cat({B({0x11, 0x5A, 0xA5}), serial})},
        {"repeat", LoggerFrame("#"), Cat({Text("@#=94123456\r"), B({0x01}), serial})},
        {"repeat value=$21", LoggerFrame("#"), Cat({Text("@#=94123456\r!"), serial})},
        {"logger-timeout", LoggerFrame("#"), B({0xFE})},
        {"silence target=logger", LoggerFrame("#"), {}},
        {"silence", kNumber, {}},
        {"platform-timeout", kTouch, B({0xFE})},
        {"restart", kTouch, B({0xFF})},
        {"platform-id", kTouch, B({0x00, 0x28, 0xFF, 0x4C, 0x1D, 0x60, 0x16, 0x03, 0x9A})},
        {"platform-other value=$44", kTouch, B({0x44})},
        {"short-answer", kNumber, B({0x00})},
        {"short-answer", kHwFw, B({0x00})},
    };
    // Each case starts with no faults and a freshly opened port, so only that case's own fault
    // shapes its answer.
    for (const Case& c : cases) {
        TheBus().ClearFaults(adapter_);
        auto fault = ParseFault(c.fault);
        ASSERT_TRUE(fault) << c.fault;
        TheBus().AddFault(adapter_, *fault);
        RawPort port;  // a fresh open also clears the restart request
        EXPECT_EQ(Ask(port, c.command), c.expected) << c.fault;
    }
}

TEST(SimRandomAnswerTest, AnswersFollowTheSeedAndAreNeverTheRightOne) {
    // No "C": the clock's answer moves on every second, so two runs of it
    // need not match even where the fault is not drawn at all.
    const std::vector<std::string> commands = {" ", "#", "Q", "M", "E", "D"};
    // Every answer, in order, to each command asked 100 times over.
    const auto answers = [&](const std::string& fault) {
        // A standalone Adapter, off the bus and without a port, so answers are taken straight from
        // Receive.
        Adapter adapter;
        adapter.AttachLogger(DefaultLoggerConfig(LoggerModel::Soil4));
        if (!fault.empty()) adapter.AddFault(*ParseFault(fault));
        std::vector<Bytes> out;
        for (int round = 0; round < 100; ++round)
            for (const std::string& command : commands) {
                Bytes bytes;
                for (const Adapter::Answer& a : adapter.Receive(LoggerFrame(command)))
                    bytes.insert(bytes.end(), a.bytes.begin(), a.bytes.end());
                out.push_back(bytes);
            }
        return out;
    };
    // Six commands times 100 rounds give 600 answers per run; the fault-free run is the reference
    // each faulty answer is compared with.
    const std::vector<Bytes> right = answers("");
    const std::vector<Bytes> seven = answers("random-answer value=7");
    EXPECT_EQ(answers("random-answer value=7"), seven) << "a seed replays";
    // A different seed must change at least one of the 600 answers.
    EXPECT_NE(answers("random-answer value=8"), seven);

    int silent = 0, timeouts = 0, framed = 0;
    for (std::size_t i = 0; i < seven.size(); ++i) {
        EXPECT_NE(seven[i], right[i]) << "answer " << i << " to '" << commands[i % commands.size()]
                                      << "' is the logger's own";
        silent += seven[i].empty();
        timeouts += seven[i] == B({0xFE});
        framed += seven[i].size() > 2 && seven[i].front() == '@' && seven[i].back() == 0x00 &&
                  seven[i][seven[i].size() - 2] == 0x0D;
    }
    // Some answers come as well-formed frames (their text is what is wrong),
    // and some not at all.
    EXPECT_GT(silent, 0);
    EXPECT_GT(timeouts, 0);
    // Counts answers that form a complete last frame, '@' … CR 0x00, whose text is wrong; more
    // than 50 of the 600 must look like that.
    EXPECT_GT(framed, 50);
}

TEST_F(SimAdapterTest, OnceFaultsSpoilOneAnswerAndCommandFiltersPickTheirCommand) {
    RawPort port;
    // A once-fault spoils exactly one answer, and a command= filter limits a fault to that
    // command; both are active together here.
    TheBus().AddFault(adapter_, *ParseFault("doubled-end once"));
    TheBus().AddFault(adapter_, *ParseFault("logger-timeout command=Q"));
    // The filtered fault leaves "#" alone; the once-fault takes the first answer only.
    EXPECT_EQ(Ask(port, LoggerFrame("#")), Cat({Text("@#=94123456"), B({0x7F, 0x7F})}));
    EXPECT_EQ(Ask(port, LoggerFrame("#")), Frame("#=94123456", 0x00));
    EXPECT_EQ(Ask(port, LoggerFrame("Q")), B({0xFE}));
    EXPECT_EQ(Ask(port, LoggerFrame("Q")), B({0xFE})) << "persistent";
    // Clearing removes the persistent fault, and Q answers normally again.
    TheBus().ClearFaults(adapter_);
    EXPECT_EQ(Ask(port, LoggerFrame("Q")), Frame("Q=0ABC;0190;0188;0180;01", 0x00));
}

TEST_F(SimAdapterTest, RestartCodeStaysUntilTheDeviceIsReopened) {
    TheBus().AddFault(adapter_, *ParseFault("restart once"));
    {
        RawPort port;
        EXPECT_EQ(Ask(port, kTouch), B({0xFF}));
        EXPECT_EQ(Ask(port, kTouch), B({0xFF})) << "the once-fault is used, the request stays";
    }
    RawPort reopened;
    // Reopening drops the restart request, so the touch command gets the same 0x55 as in the
    // fault-free test.
    EXPECT_EQ(Ask(reopened, kTouch), B({0x55}));
}

TEST_F(SimAdapterTest, AnswersAppearOnlyAfterTheirLatencyAndPurgeDropsThem) {
    // Answers are held back by 150 ms: right after the send nothing is queued, and Read returns at
    // once with 0 bytes.
    TheBus().SetLatency(adapter_, 150ms);
    RawPort port;
    ASSERT_EQ(port.Send(kNumber), d2xx::kOk);
    d2xx::Dword queued = 99;
    ASSERT_EQ(port.api().GetQueueStatus(port.handle(), &queued), d2xx::kOk);
    EXPECT_EQ(queued, 0u);
    Bytes early(5);
    d2xx::Dword read = 99;
    ASSERT_EQ(port.api().Read(port.handle(), early.data(), 5, &read), d2xx::kOk);
    EXPECT_EQ(read, 0u) << "reading never waits";
    // Collect waits up to 2 s, long enough for the five-byte number answer to be released.
    EXPECT_EQ(port.Collect(2s).size(), 5u);

    ASSERT_EQ(port.Send(kNumber), d2xx::kOk);
    // Purging both queues right after the send drops the held answer. The 400 ms wait outlasts the
    // 150 ms latency, so an answer that survived the purge would show up.
    ASSERT_EQ(port.api().Purge(port.handle(), d2xx::kPurgeRx | d2xx::kPurgeTx), d2xx::kOk);
    EXPECT_TRUE(port.Collect(400ms).empty());

    TheBus().SetLatency(adapter_, 0us);
    // With the latency back at zero, the slow once-fault holds the answer back in the same way.
    TheBus().AddFault(adapter_, *ParseFault("slow value=150 once"));
    ASSERT_EQ(port.Send(kTouch), d2xx::kOk);
    ASSERT_EQ(port.api().GetQueueStatus(port.handle(), &queued), d2xx::kOk);
    EXPECT_EQ(queued, 0u);
    EXPECT_EQ(port.Collect(2s), B({0x55}));
}

TEST_F(SimAdapterTest, WriteStallAcceptsNothing) {
    TheBus().AddFault(adapter_, *ParseFault("write-stall once"));
    RawPort port;
    Bytes frame = kNumber;
    d2xx::Dword written = 99;
    // Under the write stall, the first Write still reports success but takes 0 bytes; the
    // once-fault is then used up and the same write takes both bytes.
    ASSERT_EQ(port.api().Write(port.handle(), frame.data(), 2, &written), d2xx::kOk);
    EXPECT_EQ(written, 0u);
    ASSERT_EQ(port.api().Write(port.handle(), frame.data(), 2, &written), d2xx::kOk);
    EXPECT_EQ(written, 2u);
}

TEST_F(SimAdapterTest, FrameSplitOverSeveralWritesIsAnsweredWhenComplete) {
    RawPort port;
    const Bytes frame = LoggerFrame("#");
    // Three bytes of the logger frame are not a whole frame, so nothing is answered within 30 ms;
    // the rest of the frame completes it and brings the normal answer.
    ASSERT_EQ(port.Send(Bytes(frame.begin(), frame.begin() + 3)), d2xx::kOk);
    EXPECT_TRUE(port.Collect(30ms).empty());
    EXPECT_EQ(Ask(port, Bytes(frame.begin() + 3, frame.end())), Frame("#=94123456", 0x00));
}

}  // namespace
}  // namespace vizmo::sim
