// Answers that make a reader raise its conversion error by design: the worker
// reports and logs the error and carries on, instead of ending device work.

#include <atomic>
#include <thread>

#include "base/Strings.h"
#include "testsupport/WorkerHarness.h"
#include "worker/ExceptionsLog.h"

namespace vizmo::testing {
namespace {

using S = DeviceState;

class MalformedAnswersTest : public WorkerTest {
  protected:
    // The logger answers "Q" with `bad` the first `times` times (every time
    // when times < 0), and as usual afterwards.
    void SpoilValues(const std::string& bad, int times) {
        WithLogger([&](sim::Logger& l) {
            auto left = std::make_shared<int>(times);
            l.SetCommand("Q", [left, bad](sim::Logger& logger, const std::string&) {
                if (*left != 0) {
                    if (*left > 0) --*left;
                    return sim::TextReply(bad);
                }
                return sim::TextReply("Q=" + logger.ValuesText());
            });
        });
    }
};

TEST_F(MalformedAnswersTest, BadValuesAnswerIsReportedAndTheLoggerIsHandledOnTheNextPass) {
    struct Case {
        const char* answer;
        const char* error;
    } cases[] = {
        {"Q=0AXC;0190;0188;0180;01", "Cannot convert 0AXC to hum"},
        {"Q=0ABC;0190;0188;0180;Z1", "Cannot convert Z1 to mvs"},
        {"Q=0ABC;0190", "Cannot convert  to t2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        std::filesystem::remove(ExceptionsLogPath());
        Make("soil4");
        reports_.clear();
        SpoilValues(c.answer, 1);
        thr_->Start();
        ASSERT_TRUE(WaitForReport(S::tReadSameDevice)) << Names(ReportStates());

        const std::string text =
            std::string("class \"EConvertError\" message: \"") + c.error + "\"";
        const WorkerReport* big = FindReport(S::tBigMessage);
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(big->msg, text);
        const std::size_t at = static_cast<std::size_t>(big - reports_.data());
        ASSERT_LT(at + 1, reports_.size());
        EXPECT_EQ(reports_[at + 1].devState, S::tError);
        EXPECT_EQ(reports_[at + 1].msg, text);
        const std::vector<std::string> logged = LoadTextLines(ExceptionsLogPath());
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_TRUE(EndsText(" " + text, logged[0])) << logged[0];

        // The loop started over from the adapter and went through the
        // logger's handling with the good answer.
        EXPECT_NE(FindReport(S::tInit, at), nullptr);
        EXPECT_NE(FindReport(S::tFinal, at), nullptr);
        EXPECT_EQ(CountReports(S::tError), 1);
        EXPECT_EQ(thr_->Info().hum, 0x0ABC);
        thr_.reset();
    }
}

TEST_F(MalformedAnswersTest, LoggerThatAlwaysFailsTheSameWayIsLeftForAnother) {
    std::filesystem::remove(ExceptionsLogPath());
    Make("soil4");
    SpoilValues("Q=;;;;", -1);
    thr_->Start();
    // Raised, reported and started over until the same fault has come
    // kFaultRepeatLimit times; then the loop waits for another logger, as
    // after a read, and says so once.
    ASSERT_TRUE(WaitForReport(S::tReadSameDevice, 10)) << Names(ReportStates());
    EXPECT_EQ(CountReports(S::tError), WorkerContext::kFaultRepeatLimit);
    std::vector<const WorkerReport*> told;
    for (const WorkerReport& b : reports_)
        if (b.devState == S::tBigMessage && b.msg.find("waiting for another logger") != b.msg.npos)
            told.push_back(&b);
    ASSERT_EQ(told.size(), 1u) << Names(ReportStates());
    EXPECT_EQ(told[0]->msg,
              "Logger 94123456 answers wrongly again and again (EConvertError): waiting for "
              "another logger");
    EXPECT_EQ(thr_->LoggersGivenUp(), 1u);
    EXPECT_EQ(LoadTextLines(ExceptionsLogPath()).size(),
              static_cast<std::size_t>(WorkerContext::kFaultRepeatLimit));
    EXPECT_EQ(FindReport(S::tFinal), nullptr);
    EXPECT_EQ(FindReport(S::tStartReadData), nullptr);

    // Another logger is handled as usual.
    WithLogger([](sim::Logger& l) {
        l.SetCommand("Q", [](sim::Logger& logger, const std::string&) {
            return sim::TextReply("Q=" + logger.ValuesText());
        });
        l.Config().serial = "94000001";
    });
    ASSERT_TRUE(WaitForReport(S::tFinal)) << Names(ReportStates());
    EXPECT_EQ(thr_->Info().serial, "94000001");
    EXPECT_EQ(CountReports(S::tError), WorkerContext::kFaultRepeatLimit);
    thr_.reset();
}

TEST_F(MalformedAnswersTest, IdentityThatNamesNoLoggerKindIsNotTakenForALogger) {
    Make("soil4");
    // Bytes of a logger with a bad contact that pass for an answer, "QLT"
    // even, but name no kind; then, put on again, the logger answers well.
    auto good = std::make_shared<std::atomic<bool>>(false);
    WithLogger([good](sim::Logger& l) {
        l.SetCommand(" ", [good](sim::Logger& logger, const std::string&) {
            if (*good) return sim::TextReply(logger.IdentityText());
            return sim::TextReply(std::string("QLTZ %02.51\x01&54#$699202B*."));
        });
    });
    thr_->Start();
    const auto identityAsked = [&] {
        const auto heard = Heard();
        return std::count(heard.begin(), heard.end(), " ");
    };
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (identityAsked() < 8 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(identityAsked(), 8);
    Drain();
    // Nothing beyond the identity was asked, and it was said once, its
    // unprintable byte escaped.
    for (const std::string& command : Heard()) EXPECT_EQ(command, " ");
    const std::vector<DeviceState> steps = Steps();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), S::tSerial), 0) << Names(steps);
    int said = 0;
    for (const WorkerReport& b : reports_)
        said += b.msg == "Not a logger's identity: @QLTZ %02.51\\x01&54#$699202B*.";
    EXPECT_EQ(said, 1) << Names(ReportStates());
    // Each refusal counted (the last one heard may not be taken apart yet).
    EXPECT_GE(thr_->UnreadableAnswers(), 7u);

    *good = true;
    ASSERT_TRUE(WaitForReport(S::tFinal)) << Names(ReportStates());
    EXPECT_EQ(thr_->Info().serial, "94123456");
    EXPECT_EQ(thr_->Info().DeviceType, LoggerKind::dVizmo4);
    thr_.reset();
}

TEST(ExceptionsLogTest, TheLogMovesAsideAtItsLimitAndEscapesDeviceBytes) {
    UseTemporaryHome();
    std::filesystem::remove(ExceptionsLogPath());
    std::filesystem::remove(OldExceptionsLogPath());
    AppendExceptionsLog("first");
    AppendExceptionsLog("second \x93\r\n");
    std::vector<std::string> lines = LoadTextLines(ExceptionsLogPath());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(EndsText(" first", lines[0])) << lines[0];
    EXPECT_TRUE(EndsText(" second \\x93\\x0D\\x0A", lines[1])) << lines[1];

    // Just below the limit a line is still added; at it, the log moves aside.
    std::vector<std::string> big(kExceptionsLogLimit / 100 + 1, std::string(98, 'x'));
    big.resize(big.size() - 1);
    SaveTextLines(ExceptionsLogPath(), big);
    ASSERT_LT(std::filesystem::file_size(ExceptionsLogPath()), kExceptionsLogLimit);
    AppendExceptionsLog("below");
    EXPECT_EQ(LoadTextLines(ExceptionsLogPath()).size(), big.size() + 1);
    EXPECT_FALSE(std::filesystem::exists(OldExceptionsLogPath()));
    big.push_back(std::string(98, 'x'));
    SaveTextLines(ExceptionsLogPath(), big);
    ASSERT_GE(std::filesystem::file_size(ExceptionsLogPath()), kExceptionsLogLimit);
    AppendExceptionsLog("after");
    lines = LoadTextLines(ExceptionsLogPath());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(EndsText(" after", lines[0])) << lines[0];
    EXPECT_EQ(LoadTextLines(OldExceptionsLogPath()), big);
}

}  // namespace
}  // namespace vizmo::testing
