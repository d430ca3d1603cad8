// The worker's primitives and single operations, called directly on a
// worker whose thread is not started.

#include "base/DateTime.h"
#include "link/SerialTransport.h"
#include "sim/LoggerNb97.h"
#include "testsupport/WorkerHarness.h"

namespace vizmo::testing {
namespace {

using S = DeviceState;

// Adds a helper that builds the worker for a scenario and requires the adapter to start before the
// test goes on.
class WorkerOperationsTest : public WorkerTest {
  protected:
    void MakeStarted(const std::string& scenario) {
        Make(scenario);
        ASSERT_EQ(thr_->StartAdapter(), 1);
    }
};

TEST_F(WorkerOperationsTest, CommandLogFoldsRepeatedPolls) {
    MakeStarted("soil4");
    // Lines already logged by the adapter start are counted, so that only this test's lines are
    // checked.
    const std::size_t before = data_->CommandLines().size();
    std::string answer;
    // Three identical "Q" polls must fold into a single line.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(thr_->SendCmd("Q", answer));
    std::vector<std::string> lines = data_->CommandLines();
    ASSERT_EQ(lines.size(), before + 1);
    // An rfind at position 0 is a starts-with test.
    EXPECT_EQ(lines.back().rfind(">> Q@Q=", 0), 0u) << lines.back();
    // Only the latest exchange stays, so a logger left attached for hours
    // does not grow the line without bound.
    EXPECT_EQ(lines.back(), ">> Q" + answer);

    // Other commands are a command line and an answer line, blanks spelt out.
    ASSERT_TRUE(thr_->SendCmd(" ", answer));
    lines = data_->CommandLines();
    // A blank command is logged as "!SPACE", and its answer gets its own "<<" line, so two lines
    // are added.
    ASSERT_EQ(lines.size(), before + 3);
    EXPECT_EQ(lines[before + 1], ">> !SPACE");
    EXPECT_EQ(lines[before + 2], "<<" + answer);

    // A poll after them starts a new line again.
    ASSERT_TRUE(thr_->SendCmd("#", answer));
    EXPECT_EQ(data_->CommandLines().size(), before + 4);
}

TEST_F(WorkerOperationsTest, TerminatedLinkSilencesTheBarQueueButNotMeasurements) {
    MakeStarted("soil4");
    // With the terminate flag set, every bar-queue post is dropped, while the measurement still
    // reaches the measurement queue.
    thr_->SetTerminateNip(true);
    thr_->PostMessage("y");
    thr_->PostState(S::tInfo, "x");
    thr_->PostStatusText(1, "z");
    thr_->PostBeat();
    thr_->PostProgress(-500);
    Measurement record;
    record.idx = 7;
    thr_->PostMeasurement(record);
    EXPECT_EQ(bar_->size(), 0u);
    ASSERT_EQ(bct_->size(), 1u);
    EXPECT_EQ(bct_->TryTake()->value.idx, 7);
    // The state is still recorded for the window.
    EXPECT_EQ(thr_->LogState(), S::tInfo);

    // Clearing the flag lets progress through again, with its value passed on unchanged, negative
    // included.
    thr_->SetTerminateNip(false);
    thr_->PostProgress(-500);
    const auto bar = bar_->TryTake();
    ASSERT_TRUE(bar.has_value());
    EXPECT_EQ(bar->value.typ, WorkerReportKind::tProBar);
    EXPECT_EQ(bar->value.pos, -500);
}

TEST_F(WorkerOperationsTest, SendDataCmdJudgesTheAnswer) {
    MakeStarted("soil4");
    // Each case overrides the "E" reply. The answer comes back prefixed with "@", and the status
    // is 9 for the accepted shapes and 13 for "XYZ;1".
    struct Case {
        const char* answer;  // without "@"
        uint8_t status;
    } cases[] = {
        {"E=$000100;E;12:30;0ABC;0190;0188;0180;01", 9},
        {"D1230ABC1901881801", 9},
        {"ET1", 9},
        {"X.", 9},  // short answers pass
        {"XYZ;1", 13},
    };
    for (const Case& c : cases) {
        const std::string text = c.answer;
        WithLogger([&](sim::Logger& l) {
            l.SetCommand("E",
                         [text](sim::Logger&, const std::string&) { return sim::TextReply(text); });
        });
        std::string answer;
        EXPECT_EQ(thr_->SendDataCmd("E", answer), c.status) << c.answer;
        EXPECT_EQ(answer, "@" + text);
    }
}

TEST_F(WorkerOperationsTest, StartAdapterFailures) {
    std::vector<std::string> errors;
    {
        // No link at all.
        Make("soil4");
        // A factory that returns no link makes StartAdapter return -2 and report tJrn24Error with
        // "Cannot start JRN". Port 3 selects the serial path.
        WorkerContext serial(*data_, [](int) { return std::unique_ptr<AdapterLink>(); });
        ASSERT_TRUE(serial.SetComPort(3));
        serial.SetReportQueue(bar_);
        serial.SetOnError([&](const std::string& e) { errors.push_back(e); });
        EXPECT_EQ(serial.StartAdapter(), -2);
        Drain();
        ASSERT_EQ(reports_.size(), 1u);
        EXPECT_EQ(reports_[0].devState, S::tJrn24Error);
        EXPECT_EQ(reports_[0].msg, "Cannot start JRN");
    }
    // With no adapter on the bus the result is -1, and both errors arrive in this order through
    // the error callback.
    Make("empty");
    thr_->SetOnError([&](const std::string& e) { errors.push_back(e); });
    EXPECT_EQ(thr_->StartAdapter(), -1);
    EXPECT_EQ(errors,
              (std::vector<std::string>{"Cannot start communication", "Adapter not found"}));

    // An older adapter still starts, and its version and adapter identity are published in the
    // work record.
    Make("old-adapter");
    ASSERT_EQ(thr_->StartAdapter(), 1);
    EXPECT_EQ(thr_->Work().fAdapterVersion, "HW=$D1, FW=$24");
    EXPECT_EQ(thr_->Work().fInfo.Adapter, "00-000012345678*73");
}

// Port -1 yields a D2xx transport, and port 3 yields a serial transport bound to port 3.
TEST(WorkerLinks, ComPortChoosesTheTransport) {
    const WorkerContext::LinkFactory factory = Worker::DefaultLinkFactory();
    EXPECT_NE(dynamic_cast<D2xxTransport*>(&factory(-1)->GetTransport()), nullptr);
    const std::unique_ptr<AdapterLink> serial = factory(3);
    auto* transport = dynamic_cast<SerialTransport*>(&serial->GetTransport());
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->ComPort(), 3);
}

TEST_F(WorkerOperationsTest, SetClockTexts) {
    const DateTime utc = EncodeDateTime(2024, 3, 17, 8, 5, 9);
    struct Case {
        const char* name;
        int bias;
        bool fromIni;
        int explicitZone;
        const char* command;
    } cases[] = {
        {"UTC+1", -60, false, 0, "C=2024/03/17,08:05:09+04"},
        {"UTC", 0, false, 0, "C=2024/03/17,08:05:09-00"},
        {"zone -2 from the settings", -60, true, -2, "C=2024/03/17,08:05:09-08"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeStarted("soil4");
        // The clock source is fixed to one UTC instant and one bias, so the command text is exact.
        // With TimeZoneFromIni set, the explicit zone of -2 hours takes the place of the bias and
        // gives "-08".
        thr_->SetClockSource([utc] { return utc; }, [b = c.bias] { return b; });
        thr_->ModifySettings([&](WorkerSettings& s) {
            s.TimeZoneFromIni = c.fromIni;
            s.ExplicitTimeZone = c.explicitZone;
        });
        ClockReading reply;
        ASSERT_TRUE(thr_->SetClock(reply));
        EXPECT_TRUE(HeardCommand(c.command));
        EXPECT_EQ(reply.year, 2024);
        EXPECT_EQ(reply.ss, 9);
        // The first 21 characters are "C=" and the date-time, which leaves a zone such as "+04".
        // The logger must store it as signed quarters, 4 in that case.
        const std::string zone = std::string(c.command).substr(21);
        EXPECT_EQ(LoggerNow().zoneQuarters, std::stoi(zone.substr(1)) * (zone[0] == '-' ? -1 : 1));
    }
}

TEST_F(WorkerOperationsTest, SessionModeChange) {
    struct Case {
        int loggerMode;
        int meteoIndex;
        const char* command;  // null: nothing sent
        S report;
    } cases[] = {
        {0x01, 129, "M=81", S::tSetMeteoOK},
        {0x01, 8, "M=08", S::tSetMeteoOK},
        {0x08, 8, nullptr, S::tSetMeteoAlreadySet},
    };
    // 129 is 0x81, so the command is "M=81" and the logger's mode becomes 129. An equal mode sends
    // nothing and reports tSetMeteoAlreadySet. Either way the step moves on to tSetLed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meteoIndex);
        MakeStarted("soil4");
        WithLogger([&](sim::Logger& l) { l.Config().mode = c.loggerMode; });
        thr_->ModifySettings([&](WorkerSettings& s) {
            s.ChangeMode = true;
            s.MeteoIndex = c.meteoIndex;
        });
        ASSERT_TRUE(thr_->ReadMode());
        thr_->SetMode(LoopType::ltLoop);
        EXPECT_EQ(thr_->DevState(), S::tSetLed);
        bool sent = false;
        // Checks whether any heard command starts with "M=".
        for (const std::string& h : Heard()) sent |= h.rfind("M=", 0) == 0;
        EXPECT_EQ(sent, c.command != nullptr);
        if (c.command) {
            EXPECT_TRUE(HeardCommand(c.command));
        }
        EXPECT_EQ(LoggerNow().mode, c.meteoIndex);
        EXPECT_EQ(thr_->Work().fInfo.Mode, c.meteoIndex);
        Drain();
        EXPECT_EQ(reports_.back().devState, c.report);
        reports_.clear();
    }
}

// Vadlec mode sends "M=28" whatever MeteoIndex holds, then clears the flag and zeroes MeteoIndex
// so that it happens only once.
TEST_F(WorkerOperationsTest, VadlecModeOnceThenModeIndexZero) {
    MakeStarted("soil4");
    thr_->ModifySettings([](WorkerSettings& s) {
        s.SetVadlecMode = true;
        s.MeteoIndex = 4;
    });
    ASSERT_TRUE(thr_->ReadMode());
    thr_->SetMode(LoopType::ltLoop);
    EXPECT_TRUE(HeardCommand("M=28"));
    EXPECT_EQ(LoggerNow().mode, 0x28);
    EXPECT_FALSE(thr_->Settings().SetVadlecMode);
    EXPECT_EQ(thr_->Settings().MeteoIndex, 0);
    EXPECT_EQ(thr_->DevState(), S::tSetLed);
}

TEST_F(WorkerOperationsTest, RefusedSettingIsReportedAsFailed) {
    MakeStarted("temp-only");  // has no LED and no platform announcement
    // This logger refuses the platform announcement, which reports tIntroToLoErr with the logger's
    // answer "@.".
    EXPECT_FALSE(thr_->DoBeatIntoLiveObject());
    thr_->Work().fInfo.DiodeSet = 0;
    thr_->Work().fLoggerHeader.DeviceType = LoggerKind::dVizmo4;  // make the session step try
    EXPECT_FALSE(thr_->SetLed(LoopType::ltLoop));
    Drain();
    EXPECT_TRUE(InOrder(ReportStates(), {S::tIntroToLoErr, S::tSetLedError}))
        << Names(ReportStates());
    EXPECT_EQ(reports_[0].msg, "@.");
}

TEST_F(WorkerOperationsTest, OptionLoopLed) {
    MakeStarted("soil4");
    // With LedDiodeOff, the option loop turns the LED on, confirms, then turns it off, which
    // leaves the logger's LED off.
    thr_->ModifySettings([](WorkerSettings& s) { s.LedDiodeOff = true; });
    EXPECT_TRUE(thr_->SetLed(LoopType::ltOption));
    EXPECT_FALSE(LoggerNow().led);
    Drain();
    EXPECT_EQ(Names(ReportStates()), Names({S::tLedOn, S::tSetLedOK, S::tLedOff}));
    EXPECT_EQ(reports_.back().msg, "Led is OFF");
}

TEST_F(WorkerOperationsTest, Bookmark) {
    struct Case {
        const char* name;
        bool safeMode;
        bool workingZero;
        bool echoOther;
        const char* message;  // last message; null: no "B=" sent at all
    } cases[] = {
        {"written", false, false, false, "Set bookmark to : 01A2F8"},
        {"safe mode", true, false, false, nullptr},
        {"safe mode, working zero", true, true, false, "Set bookmark to : 01A2F8"},
        {"echo differs", false, false, true, "Setting bookmark failed (address: $01A2F8)"},
    };
    // The bookmark is the logger's end pointer, printed as six hex digits. Safe mode skips it
    // unless WorkingZero is set. An echo with another address reports failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeStarted("soil4");
        WithLogger([&](sim::Logger& l) {
            l.Memory().endPointer = 0x01A2F8;
            if (c.echoOther)
                l.SetCommand("B=", [](sim::Logger&, const std::string&) {
                    return sim::TextReply("B=$000000");
                });
        });
        thr_->ModifySettings([&](WorkerSettings& s) {
            s.SafeMode = c.safeMode;
            s.WorkingZero = c.workingZero;
        });
        thr_->SetBookmark(true);
        bool sent = false;
        for (const std::string& h : Heard()) sent |= h.rfind("B=", 0) == 0;
        EXPECT_EQ(sent, c.message != nullptr);
        Drain();
        if (c.message) {
            ASSERT_FALSE(reports_.empty());
            EXPECT_EQ(reports_.back().msg, c.message);
        } else {
            EXPECT_TRUE(reports_.empty());
        }
        // Only a write whose echo matched is checked against the logger's stored bookmark.
        if (c.message && !c.echoOther) {
            uint32_t bookmark = 0;
            WithLogger([&](sim::Logger& l) { bookmark = l.Memory().bookmark; });
            EXPECT_EQ(bookmark, 0x01A2F8u);
        }
        reports_.clear();
    }
}

TEST_F(WorkerOperationsTest, NbIotStartAndStopDates) {
    const DateTime from = EncodeDate(2024, 5, 1);
    const DateTime into = EncodeDate(2024, 12, 31);
    struct Case {
        const char* name;
        const char* status;   // the logger's status before
        bool staleFirstPage;  // page 1 keeps the old dates
        bool ok;
        const char* after;
    } cases[] = {
        {"plain", "P01E240301F240601", false, true, "P01E240501F241231"},
        {"keeps S", "P02E240301F240601S", false, true, "P01E240501F241231S"},
        {"page disagrees", "P01E240301F240601", true, false, "P01E240501F241231"},
    };
    // Dates are written after E and F as yymmdd, the leading page number becomes 01, and a
    // trailing "S" is kept. If page 1 still shows the old dates the call fails, yet the new status
    // is still stored and reported.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeStarted("nbiot");
        WithLogger([&](sim::Logger& l) {
            l.Config().nbStatus = c.status;
            if (c.staleFirstPage) {
                // Page 1 is captured before the dates change, so the overridden "/1" keeps
                // answering with the old dates.
                const std::string page = sim::NbIotPageText(l, 1);
                l.SetCommand("/1", [page](sim::Logger&, const std::string&) {
                    return sim::TextReply("/1=" + page);
                });
            }
        });
        EXPECT_EQ(thr_->Set97StartStop(from, into), c.ok);
        EXPECT_EQ(LoggerNow().nbStatus, c.after);
        EXPECT_EQ(thr_->Work().P97StartStop, c.after);
        Drain();
        ASSERT_FALSE(reports_.empty());
        EXPECT_EQ(reports_.back().devState, c.ok ? S::tSet97StartStopOK : S::tSet97StartStopError);
        EXPECT_EQ(reports_.back().msg, c.after);
        reports_.clear();
    }
}

TEST_F(WorkerOperationsTest, NbIotAnnouncement) {
    MakeStarted("nbiot");
    // The announcement succeeds, and the logger's "@J=OK" answer is the only report.
    EXPECT_TRUE(thr_->DoBeatIntoLiveObject());
    Drain();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].devState, S::tIntroToLoOK);
    EXPECT_EQ(reports_[0].msg, "@J=OK");
}

TEST_F(WorkerOperationsTest, SingleLoggerOperations) {
    MakeStarted("nbiot");
    WithLogger([](sim::Logger& l) { l.Config().clockOffsetSeconds = 3; });
    // Each read moves DevState on: identity to tSerial, and serial to t97Status. The serial read
    // also marks the logger as 97.
    ASSERT_TRUE(thr_->ReadIdentity());
    EXPECT_EQ(thr_->DevState(), S::tSerial);
    EXPECT_EQ(thr_->Work().fInfo.DeviceType, LoggerKind::d97);
    ASSERT_TRUE(thr_->ReadSerial());
    EXPECT_EQ(thr_->DevState(), S::t97Status);
    EXPECT_TRUE(thr_->Work().fInfo.Is97);
    ASSERT_TRUE(thr_->ReadClock());
    const int seconds = thr_->CompareClock();
    // A 3 s offset may count as 3 or 4 seconds, depending on when the reading is taken.
    EXPECT_TRUE(seconds == 3 || seconds == 4) << seconds;
    Drain();
    EXPECT_TRUE(InOrder(ReportStates(), {S::tSerial, S::tGetTimeOK, S::tTestTimeOK}));
    EXPECT_EQ(FindReport(S::tGetTimeOK)->msg.rfind("Device time ", 0), 0u);

    // Out of range, also days off: -1 and no "Time is OK".
    for (double offset : {10.0, 4 * 86400.0}) {
        WithLogger([&](sim::Logger& l) { l.Config().clockOffsetSeconds = offset; });
        reports_.clear();
        EXPECT_EQ(thr_->CompareClock(), -1) << offset;
        Drain();
        EXPECT_EQ(CountReports(S::tTestTimeOK), 0);
    }
    // Setting the clock with a read-back leaves the logger within two seconds of the computer.
    EXPECT_TRUE(thr_->SetClockWithReadBack());
    EXPECT_NEAR(LoggerNow().clockOffsetSeconds, 0, 2.0);
}

}  // namespace
}  // namespace vizmo::testing
