// The session loop end to end against the simulated adapter and loggers.

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

#include "base/Strings.h"
#include "sim/Fault.h"
#include "sim/LoggerNb97.h"
#include "sim/MemoryTruth.h"
#include "testsupport/WorkerHarness.h"
#include "worker/ExceptionsLog.h"

namespace vizmo::testing {
namespace {

using S = DeviceState;

// Adds two helpers to the worker fixture: a copy of the simulated logger's memory, for checking
// its bookmark against its end pointer, and a start that blocks until one logger's handling is
// over.
class SessionLoopTest : public WorkerTest {
  protected:
    sim::MemoryImage LoggerMemory() {
        sim::MemoryImage m;
        // The image is assigned into a local value inside WithLogger, so later changes the worker
        // makes to the logger's memory do not reach the returned copy.
        WithLogger([&](sim::Logger& l) { m = l.Memory(); });
        return m;
    }

    // Starts the worker and waits until the logger's handling has ended and
    // the loop is watching for another logger.
    void RunOneSession() {
        thr_->Start();
        // A failed ASSERT here only returns from this helper; the calling test goes on running, so
        // callers that depend on the session having ended check nothing more before using its
        // results.
        ASSERT_TRUE(WaitForReport(S::tReadSameDevice)) << Names(ReportStates());
    }
};

// Every setting differs from what the logger starts with (clock 100 s off, mode 1, LED lit), so
// each set-step in the expected sequence has something to change and its effect can be read back
// from the simulator.
TEST_F(SessionLoopTest, FirstLoggerRunsTheTypicalSequenceAndTakesTheSettings) {
    Make("soil4");
    WithLogger([](sim::Logger& l) {
        l.Config().clockOffsetSeconds = 100;
        l.Config().mode = 0x01;
        l.Config().led = true;
    });
    thr_->ModifySettings([](WorkerSettings& s) {
        s.ChangeMode = true;
        s.MeteoIndex = 8;
        s.LedDiodeOff = true;
        s.SetupTime = true;
    });
    RunOneSession();

    // The complete step sequence of one session, from opening the adapter to watching for a change
    // of serial; setting the time, meteo and LED appear only because the settings above ask for
    // them.
    const std::vector<S> typical = {S::tInit,
                                    S::tStart,
                                    S::tCheckJrnFirmware,
                                    S::tHead,
                                    S::tSerial,
                                    S::tGetTime,
                                    S::TCompareTime,
                                    S::tSetTime,
                                    S::tCheckQLTFirmware,
                                    S::tInfo,
                                    S::tInfoAD,
                                    S::tMeteo,
                                    S::tSetMeteo,
                                    S::tSetLed,
                                    S::tSetWorkingZero,
                                    S::tSeekToDate,
                                    S::tReadData,
                                    S::tFinal,
                                    S::tWaitForChangeSerial};
    // Both sides go through Names so that a mismatch prints readable step names rather than enum
    // numbers.
    EXPECT_EQ(Names(Steps()), Names(typical));

    // Reports rather than steps: this checks that these reports appear in this order, among them
    // the outcome of each setting (time error then time set, meteo set, LED off).
    EXPECT_TRUE(
        InOrder(ReportStates(),
                {S::tInit, S::tAdapterOK, S::tStart, S::tHead, S::tGetTimeOK, S::tTestTimeError,
                 S::tSetTimeOK, S::tSkipQLTFirmware, S::tLedOn, S::tInfo, S::tMeteo, S::tSetMeteoOK,
                 S::tSetLedOK, S::tLedOff, S::tReadData, S::tFinal, S::tReadSameDevice}))
        << Names(ReportStates());
    const WorkerReport* adapterOk = FindReport(S::tAdapterOK);
    ASSERT_NE(adapterOk, nullptr);
    // The search for tStart begins at the adapter's OK report, so it finds the prompt given once
    // the adapter is open rather than any earlier tStart.
    EXPECT_EQ(FindReport(S::tStart, static_cast<std::size_t>(adapterOk - reports_.data()))->msg,
              "Contact QLT sensor with JRN adapter, please !");
    // No adapter firmware container in the program folder: said, and the
    // session goes on.
    EXPECT_EQ(FindReport(S::tFirmwareJRNDoesntExists)->msg, "JRN firmware doesnt exists");
    // The memory was read into a data file.
    EXPECT_TRUE(InOrder(ReportStates(), {S::tStartReadData, S::tReadOK, S::tFinal}));
    // A non-empty data file name shows the read produced a file that later tests load and count
    // lines from.
    EXPECT_FALSE(thr_->DataFile().empty());

    // The logger itself now has the computer's clock, mode 8 and a dark LED.
    const sim::LoggerConfig logger = LoggerNow();
    // The offset starts at 100 s; after the time was set it must be within 2 s of the computer's
    // clock.
    EXPECT_LT(std::fabs(logger.clockOffsetSeconds), 2.0);
    EXPECT_EQ(logger.mode, 0x08);
    EXPECT_FALSE(logger.led);
    // The commands carry the values as two hex digits: MeteoIndex 8 becomes "M=08", and
    // LedDiodeOff becomes "L=00".
    EXPECT_TRUE(HeardCommand("M=08"));
    EXPECT_TRUE(HeardCommand("L=00"));
    const Measurement info = thr_->Info();
    EXPECT_EQ(info.serial, "94123456");
    EXPECT_EQ(info.Mode, 0x08);
    // The adapter's number as the simulated adapter reports it, kept by the worker after the
    // adapter check.
    EXPECT_EQ(thr_->AdapterNumber(), "00-000012345678*73");
}

// One logger left on the adapter is read once; putting a different one on starts a full handling
// of it.
TEST_F(SessionLoopTest, SameLoggerIsNotHandledTwiceAndTheNextOneIs) {
    Make("soil4");
    thr_->ModifySettings([](WorkerSettings& s) {
        s.ChangeMode = true;
        s.MeteoIndex = 4;
    });
    RunOneSession();
    // Three reports of the same device mean the loop has made several passes while the first
    // logger stayed on.
    ASSERT_TRUE(WaitForReport(S::tReadSameDevice, 3));
    const std::vector<S> raw = StepsFrom(0);
    const auto waiting = std::find(raw.begin(), raw.end(), S::tWaitForChangeSerial);
    ASSERT_NE(waiting, raw.end());
    // After the first tWaitForChangeSerial only that step may occur; a tHead or tReadData after it
    // would mean the same logger was handled again.
    EXPECT_TRUE(std::all_of(waiting, raw.end(), [](S s) { return s == S::tWaitForChangeSerial; }))
        << "the attached logger was taken up again";
    EXPECT_EQ(CountReports(S::tFinal), 1);

    // The next logger differs in serial, mode and clock, so reading its serial and setting its
    // mode and time can each be told apart from the first logger.
    sim::LoggerConfig next = sim::DefaultLoggerConfig(sim::LoggerModel::Soil4);
    next.serial = "94999999";
    next.mode = 0x01;
    next.clockOffsetSeconds = -50;
    // The step count taken before attaching lets StepsFrom keep only the second logger's steps.
    const std::size_t before = StepCount();
    sim::TheBus().AttachLogger(kAdapter, next);

    ASSERT_TRUE(WaitForReport(S::tWaitForChangeSerial));
    // Waiting for the second tFinal report, since the first one came from the first logger.
    ASSERT_TRUE(WaitForReport(S::tFinal, 2)) << Names(ReportStates());
    const std::vector<S> second = StepsFrom(before);
    EXPECT_TRUE(InOrder(second, {S::tHead, S::tSerial, S::tSetMeteo, S::tReadData, S::tFinal}))
        << Names(second);
    EXPECT_EQ(thr_->Info().serial, "94999999");
    // MeteoIndex 4 with ChangeMode gives mode 0x04 on the new logger, which started at 0x01.
    EXPECT_EQ(LoggerNow().mode, 0x04);
    // SetupTime is off in this test, yet the -50 s clock ends within 2 s, since the clock is set
    // after the download anyway.
    EXPECT_LT(std::fabs(LoggerNow().clockOffsetSeconds), 2.0);
}

// Each pass builds a new worker with Make and clears reports_, so counts from the first pass do
// not leak into the second.
TEST_F(SessionLoopTest, AdapterUnpluggedAndPluggedBackIsOpenedAgain) {
    // Pulled out before the logger was read, its handling starts over and
    // reads it; pulled out after, the same logger is seen again and not read
    // a second time.
    for (const bool afterTheRead : {false, true}) {
        SCOPED_TRACE(afterTheRead ? "after the read" : "before the read");
        Make("soil4");
        reports_.clear();
        // The counter lives in a shared_ptr captured by the error callback, which runs on the
        // worker thread; the atomic lets the test thread read it while the worker writes.
        auto missed = std::make_shared<std::atomic<int>>(0);
        thr_->SetOnError([missed](const std::string& text) {
            if (text == "Adapter not found") ++*missed;
        });
        if (!afterTheRead) {
            auto pulled = std::make_shared<std::atomic<bool>>(false);
            thr_->SetStepObserver([pulled](DeviceState step) {
                // exchange(true) returns the old flag, so the adapter is pulled only at the first
                // tMeteo, which in the typical sequence comes before tReadData.
                if (step == S::tMeteo && !pulled->exchange(true)) sim::TheBus().Unplug(kAdapter);
            });
        }
        thr_->Start();
        if (afterTheRead) {
            ASSERT_TRUE(WaitForReport(S::tReadSameDevice));
            sim::TheBus().Unplug(kAdapter);
        }
        // The count before replugging; the wait below then asks for one report more than this, so
        // it can only be met after the adapter is back.
        const int seen = CountReports(S::tReadSameDevice);
        // The worker looks for the adapter again rather than using the handle
        // the unplug killed.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // Polls for up to 5 s until the worker has reported "Adapter not found" at least once,
        // showing it looked for the adapter anew.
        while (*missed == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_GT(*missed, 0);
        sim::TheBus().Plug(kAdapter);
        ASSERT_TRUE(WaitForReport(S::tReadSameDevice, seen + 1)) << Names(ReportStates());
        // One read in both orders: cut at tMeteo, the first handling never reached the read;
        // pulled after the read, the same logger seen again is not read a second time.
        EXPECT_EQ(CountReports(S::tStartReadData), 1);
        EXPECT_EQ(CountReports(S::tReadOK), 1);
        thr_.reset();
    }
}

// Three cases: the adapter pulled mid-read, every read command timing out, and a complete read as
// the control that must not be read again.
TEST_F(SessionLoopTest, ALoggerWhoseReadStoppedShortIsReadAgainWhenItComesBack) {
    // A read cut short leaves the rest of the memory in the logger, its
    // bookmark where it was: when the logger comes back (the adapter plugged
    // in again, or the logger put back on it), it is read again, to the end.
    // While it stays on it is not read over and over; and a logger whose
    // read was complete is not read again when it comes back.
    enum class Cut { AdapterPulled, ReadsFail, None };
    const struct Case {
        const char* name;
        Cut cut;
    } cases[] = {
        {"adapter pulled during the read", Cut::AdapterPulled},
        {"no answer to the reads, logger taken off", Cut::ReadsFail},
        {"complete read, logger taken off", Cut::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make("soil4");
        auto missed = std::make_shared<std::atomic<int>>(0);
        thr_->SetOnError([missed](const std::string& text) {
            if (text == "Adapter not found") ++*missed;
        });
        std::size_t records = 0;
        // The number of records a complete read of this logger's memory yields, as the simulator
        // computes it, used to tell a full data file from a partial one.
        WithLogger(
            [&](sim::Logger& l) { records = sim::ExpectedRecords(l.MemorySetup(), 0, {}).size(); });
        // A third of the way through the memory's fast reads.
        if (c.cut == Cut::AdapterPulled) sim::TheBus().UnplugAfterBytes(kAdapter, 8000);
        // Every command D to the logger times out, so the read gets no data while the rest of the
        // handling still answers.
        if (c.cut == Cut::ReadsFail)
            sim::TheBus().AddFault(kAdapter, *sim::ParseFault("logger-timeout command=D"));
        thr_->Start();
        ASSERT_TRUE(WaitForReport(S::tReadOK)) << Names(ReportStates());
        // The outcome kept by the worker for its last read: whether it was complete and how far it
        // reached against the memory's end.
        const ReadOutcome first = thr_->View().lastRead;
        EXPECT_EQ(first.complete, c.cut == Cut::None);
        const std::size_t firstLines = LoadTextLines(thr_->DataFile()).size();
        if (c.cut != Cut::None) {
            EXPECT_LT(firstLines, records);
            // A cut read stops before the end pointer; with the control case these are not checked
            // because reached equals end.
            EXPECT_LT(first.reached, first.end);
            if (c.cut == Cut::AdapterPulled) {
                // Only the pulled adapter let part of the memory through before the cut; the
                // timing-out reads yield no lines, so this holds for that case alone.
                EXPECT_GT(firstLines, 0u);
            }
        }

        if (c.cut == Cut::AdapterPulled) {
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (*missed == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            ASSERT_GT(*missed, 0);
            // Still 0: a cut read leaves the logger's bookmark untouched, so the next read starts
            // from the beginning and reaches the full record count.
            EXPECT_EQ(LoggerMemory().bookmark, 0u);
            sim::TheBus().Plug(kAdapter);
        } else {
            // The third same-device report with a single start of read shows the logger is not
            // read over and over while it stays on.
            ASSERT_TRUE(WaitForReport(S::tReadSameDevice, 3)) << Names(ReportStates());
            EXPECT_EQ(CountReports(S::tStartReadData), 1);
            // The logger's configuration is saved before it is detached so the same logger, serial
            // included, can be put back.
            const sim::LoggerConfig logger = LoggerNow();
            sim::TheBus().ClearFaults(kAdapter);
            sim::TheBus().DetachLogger(kAdapter);
            // Longer than a serial poll that nobody answers.
            std::this_thread::sleep_for(2s);
            // After the two-second gap the same logger is attached again; the fault was cleared
            // first, so this time its reads are answered.
            sim::TheBus().AttachLogger(kAdapter, logger);
        }
        const int seen = CountReports(S::tReadSameDevice);
        // Up to 20 s, since the second case waits for a full read after the reattach.
        ASSERT_TRUE(WaitForReport(S::tReadSameDevice, seen + 1, 20s)) << Names(ReportStates());
        // The complete-read control must still show one read; the cut cases show a second read
        // that runs to the end.
        const int reads = c.cut == Cut::None ? 1 : 2;
        EXPECT_EQ(CountReports(S::tStartReadData), reads);
        EXPECT_EQ(CountReports(S::tReadOK), reads);
        if (c.cut != Cut::None) {
            EXPECT_TRUE(thr_->View().lastRead.complete);
            EXPECT_EQ(LoadTextLines(thr_->DataFile()).size(), records);
            const sim::MemoryImage memory = LoggerMemory();
            // After the full second read the bookmark has moved to the end pointer.
            EXPECT_EQ(memory.bookmark, memory.endPointer);
        }
        thr_.reset();
    }
}

// The cases put the tolerance between 4 and 6 seconds: 4 s counts as correct, 6 s as wrong, and
// SetupTime alone decides whether a wrong clock is set.
TEST_F(SessionLoopTest, ClockComparison) {
    struct Case {
        const char* name;
        double offsetSeconds;
        bool setupTime;
        bool timeIsOk;  // tTestTimeOK reported
        bool clockSet;  // the logger received "C=..."
    } cases[] = {
        {"4 s off", 4, false, true, false},
        {"6 s off", 6, true, false, true},
        {"4 days off, not setting", 4 * 86400.0, false, false, false},
        {"4 days off, setting", 4 * 86400.0, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make("soil4");
        WithLogger([&](sim::Logger& l) { l.Config().clockOffsetSeconds = c.offsetSeconds; });
        thr_->ModifySettings([&](WorkerSettings& s) { s.SetupTime = c.setupTime; });
        reports_.clear();
        RunOneSession();
        EXPECT_EQ(CountReports(S::tTestTimeOK) > 0, c.timeIsOk);
        // Exactly one of the two time reports is expected in each case, never both.
        EXPECT_EQ(CountReports(S::tTestTimeError) > 0, !c.timeIsOk);
        // Up to the download, which sets the clock after it anyway.
        bool heardSet = false;
        for (const std::string& h : Heard()) {
            // Only commands before the first "P" are checked; a clock set after that point does
            // not count toward clockSet.
            if (h == "P") break;
            // rfind with position 0 only matches at the start, so this is a prefix test for "C=".
            heardSet |= h.rfind("C=", 0) == 0;
        }
        EXPECT_EQ(heardSet, c.clockSet);
        thr_.reset();
    }
}

TEST_F(SessionLoopTest, ReadingDisabledKeepsTheLoggerUnderObservation) {
    Make("soil4");
    thr_->ModifySettings([](WorkerSettings& s) { s.ReadData = false; });
    thr_->Start();
    // Waits for the third tReadData report; each one must carry the disabled message rather than
    // begin a read.
    ASSERT_TRUE(WaitForReport(S::tReadData, 3));
    for (const WorkerReport& b : reports_)
        if (b.devState == S::tReadData) {
            EXPECT_EQ(b.msg, "Reading from device is DISABLED");
        }
    EXPECT_EQ(CountReports(S::tFinal), 0);
    // No tFinal but at least three tInfo reports: the logger is examined again on every pass
    // without its handling ending.
    EXPECT_GE(CountReports(S::tInfo), 3);
}

// Hardware 40 makes the worker switch SafeMode on during the session and use "E" as its read
// command; the test checks SafeMode was off beforehand.
TEST_F(SessionLoopTest, OldLoggerHardwareSwitchesSafeModeOn) {
    Make("soil4");
    WithLogger([](sim::Logger& l) { l.Config().hardware = 40; });
    ASSERT_FALSE(thr_->Settings().SafeMode);
    RunOneSession();
    EXPECT_TRUE(thr_->Settings().SafeMode);
    EXPECT_EQ(thr_->Settings().CmdRead, "E");
    EXPECT_EQ(thr_->Info().hw, 40);
}

TEST_F(SessionLoopTest, AdapterFirmware36IsRefusedEveryPass) {
    Make("old-adapter");
    // The adapter's firmware counts as current.
    thr_->SetFirmwareOps(MissingFirmwareOps());
    thr_->Start();
    ASSERT_TRUE(WaitForReport(S::tJrn24Error, 3));
    const std::vector<S> steps = Steps();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), S::tHead), 0) << Names(steps);
    // No tHead at all but at least three tStart steps: the adapter with firmware 36 is refused on
    // every pass before any logger is addressed.
    EXPECT_GE(std::count(steps.begin(), steps.end(), S::tStart), 3);
    EXPECT_EQ(thr_->AdapterFw(), 36);
}

TEST_F(SessionLoopTest, MemoryTopCheckOfThirdGenerationLoggers) {
    struct Case {
        const char* name;
        // A null topAnswer leaves the simulator's own answer to "E", which for erased memory
        // raises neither error.
        const char* topAnswer;  // "E" at the memory top; null: the simulator's erased memory
        S error;
    } cases[] = {
        {"erased", nullptr, S::tHeartBeat},
        {"zero marker", "E=$3FFFF8;E;00:00;000;000;000;000", S::tFlashZeroError},
        {"anything else", "E=$3FFFF8;E;12:30;0ABC;0190;0188;0180;01", S::tOverFlowError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make("soil3");
        // The "E" command is replaced only for the cases that carry an answer of their own.
        if (c.topAnswer) {
            const std::string top = c.topAnswer;
            WithLogger([&](sim::Logger& l) {
                l.SetCommand(
                    "E", [top](sim::Logger&, const std::string&) { return sim::TextReply(top); });
            });
        }
        reports_.clear();
        RunOneSession();
        // Every third-generation logger is sent this command before its memory top is read,
        // whatever the answer turns out to be.
        EXPECT_TRUE(HeardCommand("S=$3FFFF8"));
        const std::vector<S> steps = Steps();
        if (c.error == S::tHeartBeat) {
            EXPECT_EQ(CountReports(S::tFlashZeroError) + CountReports(S::tOverFlowError), 0);
            EXPECT_TRUE(InOrder(steps, {S::tInfo, S::tInfoAD, S::tReadData, S::tFinal}));
        } else {
            EXPECT_EQ(CountReports(c.error), 1);
            // Straight to the end of the handling: no memory read.
            EXPECT_TRUE(InOrder(steps, {S::tInfo, S::tFinal}));
            EXPECT_EQ(std::count(steps.begin(), steps.end(), S::tReadData), 0) << Names(steps);
            EXPECT_EQ(CountReports(S::tReadData), 0);
        }
        thr_.reset();
    }
}

TEST_F(SessionLoopTest, ExceptionIsLoggedReportedAndTheLoopStartsOver) {
    std::filesystem::remove(ExceptionsLogPath());
    Make("nbiot");
    // The first page-0 answer has a day counter that is no number.
    WithLogger([](sim::Logger& l) {
        // The shared flag makes only the first page-0 answer spoilt; every later one is served
        // unchanged, so the restarted loop can finish.
        auto spoilt = std::make_shared<bool>(false);
        l.SetCommand("/0", [spoilt](sim::Logger& logger, const std::string&) {
            std::string page = sim::NbIotPageText(logger, 0);
            // Four characters from offset 16, the day counter per the comment above, become
            // "ZZ01", which fails integer conversion.
            if (!*spoilt) page.replace(16, 4, "ZZ01");
            *spoilt = true;
            return sim::TextReply("/0=" + page);
        });
    });
    RunOneSession();

    const WorkerReport* big = FindReport(S::tBigMessage);
    ASSERT_NE(big, nullptr);
    const std::size_t at = static_cast<std::size_t>(big - reports_.data());
    ASSERT_LT(at + 1, reports_.size());
    EXPECT_EQ(reports_[at + 1].devState, S::tError);
    EXPECT_EQ(reports_[at + 1].msg, big->msg);
    // rfind with position 0 is a prefix check: the message must begin with the exception's class
    // and the start of its message.
    EXPECT_EQ(big->msg.rfind("class \"EConvertError\" message: \"", 0), 0u) << big->msg;
    EXPECT_NE(big->msg.find("is not a valid integer value"), std::string::npos);

    const std::vector<std::string> lines = LoadTextLines(ExceptionsLogPath());
    ASSERT_EQ(lines.size(), 1u);
    // The log line is prefixed with something and then a space; only that the line ends with the
    // reported message is checked.
    EXPECT_TRUE(EndsText(" " + big->msg, lines[0])) << lines[0];

    // Afterwards the loop started over from the adapter and finished the
    // logger's handling.
    EXPECT_NE(FindReport(S::tInit, at), nullptr);
    EXPECT_NE(FindReport(S::tFinal, at), nullptr);
    // Four page reads reported in total, the same count a clean nbiot session reports in the kind
    // test below.
    EXPECT_EQ(CountReports(S::tReadEepromFull), 4);
}

TEST_F(SessionLoopTest, EveryLoggerKindGoesThroughASession) {
    struct Case {
        const char* scenario;
        LoggerKind kind;
        bool hasLed;
        bool nbIot;
    } cases[] = {
        {"soil3", LoggerKind::dVizmo3, true, false},
        {"soil4", LoggerKind::dVizmo4, true, false},
        {"vadlec", LoggerKind::dVizmo4, true, false},
        {"temp-only", LoggerKind::dTempOnly, false, false},
        {"dendrometer", LoggerKind::dAD, false, false},
        {"nbiot", LoggerKind::d97, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        Make(c.scenario);
        // TmpNan -200 is the marker for a missing sensor, checked below for the kinds without t2
        // and t3.
        thr_->ModifySettings([](WorkerSettings& s) { s.TmpNan = -200; });
        reports_.clear();
        RunOneSession();
        const std::vector<S> steps = Steps();
        EXPECT_TRUE(InOrder(steps, {S::tHead, S::tSerial, S::tGetTime, S::TCompareTime, S::tInfo,
                                    S::tReadData, S::tFinal, S::tWaitForChangeSerial}))
            << Names(steps);
        EXPECT_EQ(CountReports(S::tError), 0);
        // Only nbiot loggers skip the meteo step; every other kind reports it.
        EXPECT_EQ(CountReports(S::tMeteo) > 0, !c.nbIot);
        const Measurement info = thr_->Info();
        EXPECT_EQ(info.DeviceType, c.kind);
        EXPECT_EQ(info.serial, LoggerNow().serial);
        bool heardLed = false;
        // Any command starting with L counts as LED handling, which only kinds with an LED may
        // receive.
        for (const std::string& h : Heard()) heardLed |= h.rfind("L", 0) == 0;
        EXPECT_EQ(heardLed, c.hasLed);
        if (c.kind == LoggerKind::dTempOnly || c.kind == LoggerKind::dAD) {
            EXPECT_GT(CountReports(S::tInfoAD), 0);
            // The sensors these kinds lack show the marker, not a reading of 0.
            EXPECT_EQ(info.t2, -200);
            EXPECT_EQ(info.t3, -200);
        }
        if (c.kind == LoggerKind::dAD) {
            EXPECT_EQ(info.ADVal, 0x0A57);
        }
        if (c.nbIot) {
            // The nbiot session reads its status and four eeprom pages before the time and info
            // steps, then seeks to a date before reading data.
            EXPECT_TRUE(InOrder(steps, {S::t97Status, S::tReadEepromFull, S::tGetTime, S::tInfo,
                                        S::tSeekToDate, S::tReadData}));
            EXPECT_EQ(CountReports(S::t97StatusOK), 1);
            EXPECT_EQ(CountReports(S::tReadEepromFull), 4);
            EXPECT_EQ(info.St97s, "Paperclip wait");
            // Page 1 carries the status's start and stop dates.
            EXPECT_EQ(info.eeprom97->nb_emergencyday, "240301");
            EXPECT_EQ(info.eeprom97->nb_finalday, "241231");
            EXPECT_EQ(info.eeprom97->logger_ID, "97000789");
        }
        thr_.reset();
    }
}

TEST_F(SessionLoopTest, CommandAndWaitIsCarriedOutByTheRunningLoop) {
    Make("nbiot");
    RunOneSession();
    std::string answer;
    // The command is handed to the running loop, which sends it and returns the answer within 2 s.
    ASSERT_TRUE(thr_->CommandAndWait("J", answer, 2000ms));
    EXPECT_EQ(answer, "@J=OK");
    EXPECT_EQ(thr_->ExtCommand(), "J");
    ASSERT_TRUE(WaitForReport(S::tNBCommand));
    EXPECT_EQ(FindReport(S::tNBCommand)->msg, "@J=OK");
    // The loop went back to watching for another logger.
    const int same = CountReports(S::tReadSameDevice);
    // Two more same-device reports show the loop resumed its watch after carrying out the command.
    ASSERT_TRUE(WaitForReport(S::tReadSameDevice, same + 2));
}

TEST_F(SessionLoopTest, StopPausesTheLoopBetweenPasses) {
    Make("soil4");
    RunOneSession();
    thr_->SetStop(true);
    ASSERT_TRUE(thr_->WaitUntilPaused(2000ms));
    const std::size_t heard = Heard().size();
    std::this_thread::sleep_for(50ms);
    // No command reached the logger during 50 ms while paused.
    EXPECT_EQ(Heard().size(), heard);

    // A recorded command is still carried out while paused.
    std::string answer;
    // A recorded command is still sent while the loop is paused, and the loop stays paused
    // afterwards.
    ASSERT_TRUE(thr_->CommandAndWait("M", answer, 2000ms));
    EXPECT_EQ(answer, "@M=01");
    EXPECT_TRUE(thr_->IsPaused());

    thr_->SetStop(false);
    const int same = CountReports(S::tReadSameDevice);
    ASSERT_TRUE(WaitForReport(S::tReadSameDevice, same + 2));
    EXPECT_FALSE(thr_->IsPaused());
}

TEST_F(SessionLoopTest, StopAndRecordedCommandsReachARetryThatNeverSucceeds) {
    Make("soil4");
    RunOneSession();
    // From now on the serial poll of the waiting loop times out every time.
    const std::optional<sim::Fault> fault = sim::ParseFault("logger-timeout command=#");
    ASSERT_TRUE(fault.has_value());
    sim::TheBus().AddFault(kAdapter, *fault);
    const int same = CountReports(S::tReadSameDevice);

    std::string answer;
    ASSERT_TRUE(thr_->CommandAndWait("M", answer, 2000ms));
    EXPECT_EQ(answer, "@M=01");
    thr_->SetStop(true);
    ASSERT_TRUE(thr_->WaitUntilPaused(2000ms));
    // The pause is reached inside the failing retry, still in tWaitForChangeSerial.
    EXPECT_EQ(thr_->DevState(), S::tWaitForChangeSerial);
    const std::size_t heard = Heard().size();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(Heard().size(), heard);

    // The fault is cleared before unpausing, so the next serial poll is answered and a new
    // same-device report can arrive.
    sim::TheBus().ClearFaults(kAdapter);
    thr_->SetStop(false);
    ASSERT_TRUE(WaitForReport(S::tReadSameDevice, same + 1));
}

TEST_F(SessionLoopTest, WindowSwitchesLoopsAndEndsTheThread) {
    Make("soil4");
    RunOneSession();
    thr_->SetLoopType(LoopType::ltOption);
    // The loop type is set together with tTerminated, which ends the session loop so the option
    // loop can take over.
    thr_->SetDevState(S::tTerminated);
    // The option loop starts idle, waiting for the window.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // Polls up to 2 s for the option loop's idle tCycle step.
    while (Steps().back() != S::tCycle && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(Steps().back(), S::tCycle);
    EXPECT_EQ(thr_->DevState(), S::tCycle);

    thr_->SetLoopType(LoopType::ltFin);
    thr_->SetDevState(S::tTerminated);
    // ltFin with tTerminated makes the thread end within 2 s.
    EXPECT_TRUE(thr_->WaitForEnd(2000ms));
}

TEST_F(SessionLoopTest, AnotherLoopAskedForEndsTheSessionWhateverStateItsStepLeft) {
    // Reading off: the session keeps observing the same logger and never
    // gets to its end by itself. The window asks for the option loop; the
    // state it writes with that can be overwritten by the step running at
    // the time, so the loop type alone must end the session.
    Make("soil4");
    thr_->ModifySettings([](WorkerSettings& s) { s.ReadData = false; });
    thr_->Start();
    ASSERT_TRUE(WaitForReport(S::tReadData, 2));
    // Only the loop type is set here, with no state written, so the session must end on the loop
    // type alone.
    thr_->SetLoopType(LoopType::ltOption);
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (Steps().back() != S::tCycle && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(Steps().back(), S::tCycle);
    // Only the option loop takes a flash request: it is answered.
    thr_->RequestLoggerFlash("no-such-firmware.txt");
    // The flash request with a missing file is answered with a tFlashQltOK report by the option
    // loop.
    EXPECT_TRUE(WaitForReport(S::tFlashQltOK, 1));
    // The option loop too ends on the loop type alone.
    thr_->SetLoopType(LoopType::ltFin);
    // No tTerminated this time either: ltFin alone must end the thread.
    EXPECT_TRUE(thr_->WaitForEnd(2000ms));
}

TEST_F(SessionLoopTest, RestartLoopEndsTheHandlingAndWaitsForAnotherLogger) {
    Make("soil4");
    RunOneSession();
    thr_->RestartLoop();
    // Two more same-device reports show the loop came back to watching after the restart.
    ASSERT_TRUE(WaitForReport(S::tReadSameDevice, CountReports(S::tReadSameDevice) + 2));
    // Still one adapter OK: restarting the loop ends the logger's handling without reopening the
    // adapter.
    EXPECT_EQ(CountReports(S::tAdapterOK), 1);
}

}  // namespace
}  // namespace vizmo::testing
