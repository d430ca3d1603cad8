// Answers that make a reader raise its conversion error by design: the worker
// reports and logs the error and carries on, instead of ending device work.

#include "WorkerHarness.h"
#include "base/Strings.h"
#include "worker/ExceptionsLog.h"

namespace vizmo::testing {
namespace {

using S = TDevState;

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
        const TBar* big = FindReport(S::tBigMessage);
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

TEST_F(MalformedAnswersTest, LoggerThatAlwaysAnswersBadValuesDoesNotStopTheWorker) {
    std::filesystem::remove(ExceptionsLogPath());
    Make("soil4");
    SpoilValues("Q=;;;;", -1);
    thr_->Start();
    // Raised, reported, started over, and raised again: the thread lives on.
    ASSERT_TRUE(WaitForReport(S::tError, 3)) << Names(ReportStates());
    const std::size_t firstError =
        static_cast<std::size_t>(FindReport(S::tError) - reports_.data());
    EXPECT_NE(FindReport(S::tInit, firstError), nullptr);
    EXPECT_EQ(FindReport(S::tFinal), nullptr);
    EXPECT_GE(LoadTextLines(ExceptionsLogPath()).size(), 3u);
    // Stopping still works: the worker ends when it is destroyed.
    thr_.reset();
}

}  // namespace
}  // namespace vizmo::testing
