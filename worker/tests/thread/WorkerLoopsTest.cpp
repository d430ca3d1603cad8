// The option, humidity test and burn loops end to end against the simulated
// adapter and loggers.

#include <cmath>

#include "FirmwareHarness.h"
#include "base/DateTime.h"
#include "sim/LoggerNb97.h"

namespace vizmo::testing {
namespace {

using S = DeviceState;

// Adds to the firmware fixture a helper that drives the option loop once through its settings
// chain.
class WorkerLoopsTest : public FirmwareTest {
  protected:
    // Starts the option loop and runs the settings chain once.
    void RunOptionChain() {
        thr_->SetLoopType(LoopType::ltOption);
        thr_->Start();
        // The helper first waits for the idle tCycle step, then writes tStart to begin the chain.
        // It returns only after tAllSet is reported and the loop is idle again.
        ASSERT_TRUE(WaitForStep(S::tCycle));
        thr_->SetDevState(S::tStart);
        ASSERT_TRUE(WaitForReport(S::tAllSet)) << Names(ReportStates());
        ASSERT_TRUE(WaitUntilIdle());
    }
};

TEST_F(WorkerLoopsTest, OptionLoopAppliesOnlyWhatDiffers) {
    // Each case builds its own worker. A clock 3 s off is left alone, 10 s off gets a "C="
    // command, and the thermometer scenario gets no LED commands.
    const struct {
        const char* name;
        const char* scenario;
        double clockOffsetSeconds;
        bool modeAlreadySet;  // else nothing asks for a mode
        bool clockSet;
        bool ledCommands;
    } cases[] = {
        {"mode already set", "soil4", 0, true, false, true},
        {"clock 3 s off", "soil4", 3, false, false, true},
        {"clock 10 s off", "soil4", 10, false, true, true},
        {"thermometer", "temp-only", 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeWithLoops(c.scenario);
        WithLogger([&](sim::Logger& l) { l.Config().clockOffsetSeconds = c.clockOffsetSeconds; });
        // MeteoIndex is set to the logger's current mode, so a requested mode change can only be
        // reported as already set, and no "M=" is ever sent.
        const int mode = LoggerNow().mode;
        thr_->ModifySettings([&](WorkerSettings& s) {
            s.SetupTime = true;
            s.ChangeMode = c.modeAlreadySet;
            s.MeteoIndex = mode;
        });
        // Reports from the previous case are cleared so that the counts below belong to this run.
        reports_.clear();
        RunOptionChain();

        // The whole chain runs in this order even when a step has nothing to change, and it ends
        // back in tCycle.
        EXPECT_TRUE(
            InOrder(Steps(), {S::tCycle, S::tStart, S::tHead, S::tSerial, S::tMeteo, S::tSetMeteo,
                              S::tSetLed, S::tSetTime, S::tAllSet, S::tCycle}))
            << Names(Steps());
        EXPECT_FALSE(HeardStartingWith("M="));
        EXPECT_EQ(CountReports(S::tSetMeteoAlreadySet), c.modeAlreadySet ? 1 : 0);
        EXPECT_EQ(HeardStartingWith("C="), c.clockSet);
        EXPECT_EQ(CountReports(S::tSetTimeOK) > 0, c.clockSet);
        // Within two seconds: an untouched clock keeps its offset, and a set clock is near zero.
        EXPECT_NEAR(LoggerNow().clockOffsetSeconds, c.clockSet ? 0 : c.clockOffsetSeconds, 2.0);
        EXPECT_EQ(HeardStartingWith("L"), c.ledCommands);
        // The serial the worker publishes must match the simulated logger's serial.
        EXPECT_EQ(thr_->Info().serial, LoggerNow().serial);
        // The worker is dropped so that the next case's MakeWithLoops starts from a new one.
        thr_.reset();
    }
}

TEST_F(WorkerLoopsTest, OptionLoopWindowMovesAndLoopSwitches) {
    MakeWithLoops("soil4");
    RunOptionChain();
    // Without logger flashing the identity is read and the loop waits in
    // tInfo for the window.
    thr_->SetForceLoggerFw(true);
    ASSERT_TRUE(WaitForStep(S::tInfo));
    EXPECT_EQ(thr_->DevState(), S::tInfo);
    EXPECT_EQ(CountReports(S::tFlashQltOK), 0);

    // The window leaves the loop by writing tTerminated.
    thr_->SetLoopType(LoopType::ltFin);
    thr_->SetDevState(S::tTerminated);
    // After the switch to ltFin, writing tTerminated must end the thread within two seconds.
    EXPECT_TRUE(thr_->WaitForEnd(2000ms));
}

TEST_F(WorkerLoopsTest, HumidityTestReadsMoistureAndTemperaturesEveryCountSeconds) {
    // The stopwatch is injected through this counter, so elapsed time moves only when the test
    // adds to it.
    std::atomic<uint64_t> tick{1000000};
    MakeWithLoops("soil4", &tick);
    thr_->ModifySettings([](WorkerSettings& s) {
        // A count of 60 means the temperatures are re-read after 60 s, which is 60000 ticks, as
        // the additions below show.
        s.HumidityTestCount = 60;
        s.HumidityTestTemperature = true;
    });
    thr_->SetLoopType(LoopType::ltHumLoop);
    thr_->Start();
    ASSERT_TRUE(WaitForReport(S::tKulisStart));
    // Five tKulis reports with a single "Q" and at least five "H" show that moisture is polled
    // repeatedly while the temperatures are read once. The humidity loop also skips the adapter
    // start.
    ASSERT_TRUE(WaitForReport(S::tKulis, 5));
    EXPECT_EQ(CountHeard("Q"), 1);
    EXPECT_GE(CountHeard("H"), 5);
    EXPECT_EQ(CountReports(S::tInit) + CountReports(S::tAdapterOK), 0) << "no adapter start";
    const Measurement first = thr_->Info();
    EXPECT_EQ(first.hum, 0x0ABC);
    EXPECT_EQ(first.tt1, 0x190);
    // The first reading starts the elapsed count at zero.
    EXPECT_EQ(first.seconds, 0);

    // 1.5 s on the stopwatch: the readings say so, the temperatures wait.
    tick += 1500;
    // Polls a condition every 2 ms for up to five seconds and returns its final value, because the
    // loop thread picks up the new tick on its own schedule.
    const auto until = [](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        return done();
    };
    EXPECT_TRUE(until([&] { return thr_->Info().seconds == 1500; }));
    EXPECT_EQ(CountHeard("Q"), 1);

    // Past 60 s since the last temperatures: "W" and "Q" once more, then "H"
    // again, counted from the new reading.
    tick += 59000;
    // 1500 + 59000 = 60500 ticks passes the 60000 mark, so a second "Q" must appear and the
    // elapsed count restarts at 0.
    EXPECT_TRUE(until([&] { return CountHeard("Q") == 2; }));
    const int h = CountHeard("H");
    EXPECT_TRUE(until([&] { return CountHeard("H") > h + 3; }));
    EXPECT_EQ(CountHeard("Q"), 2);
    EXPECT_EQ(CountHeard("W"), 2);
    EXPECT_EQ(thr_->Info().seconds, 0);
}

TEST_F(WorkerLoopsTest, HumidityTestWaitsForTheLoggersWAnswer) {
    MakeWithLoops("soil4");
    WithLogger([](sim::Logger& l) {
        // Answering "W" with "W=1" keeps the loop waiting: it repeats "W", never moves on to "Q",
        // and stays in tInfo.
        l.SetCommand("W", [](sim::Logger&, const std::string&) { return sim::TextReply("W=1"); });
    });
    thr_->SetLoopType(LoopType::ltHumLoop);
    thr_->Start();
    ASSERT_TRUE(WaitForReport(S::tKulisStart));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (CountHeard("W") < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    // At least four "W" commands show that the request is repeated, not sent once.
    EXPECT_GE(CountHeard("W"), 4);
    EXPECT_EQ(CountHeard("Q"), 0);
    EXPECT_EQ(thr_->DevState(), S::tInfo);
}

TEST_F(WorkerLoopsTest, BurnLoopPreparesAnNbIotLogger) {
    MakeWithLoops("nbiot");  // firmware 3.10
    WithLogger([](sim::Logger& l) {
        l.Config().hardware = 97;
        // A 100 s clock error makes the loop set the clock.
        l.Config().clockOffsetSeconds = 100;
    });
    // The adapter already matches the container's records, so no boot frames are expected. The
    // logger file moves the firmware from minor 10 to minor 20.
    UseContainer(Container(AdapterRecords(37)));
    const std::string file = LoggerFirmware("TUPO*97.03.20;nb release");
    thr_->ModifySettings([&](WorkerSettings& s) {
        s.SetupTime = true;
        s.DateFrom = static_cast<int32_t>(EncodeDate(2025, 4, 1));
        s.DateInto = static_cast<int32_t>(EncodeDate(2025, 12, 31));
        s.FlashAdapter = true;
        s.LoggerFirmware = file;
        s.BeatIntoLO = true;
    });
    // As the window enters the loop.
    thr_->SetStop(true);
    thr_->SetLoopType(LoopType::ltBurnLoop);
    thr_->Start();
    ASSERT_TRUE(WaitForReport(S::tFinal)) << Names(ReportStates());
    // The loop clears the stop flag that was set before it started.
    EXPECT_FALSE(thr_->Stop());

    // Steps follow this order: adapter and logger firmware checks, identity, clock, start/stop
    // dates, logger flash, platform announcement, then tFinal.
    EXPECT_TRUE(
        InOrder(Steps(), {S::tStart, S::tCheckJrnFirmware, S::tTupoFirmware, S::tHead, S::tHead3x,
                          S::tSerial, S::tGetTime, S::tInfo, S::tSetTime, S::tSet97StartStop,
                          S::tCheckQLTFirmware, S::tIntroToLO, S::tFinal}))
        << Names(Steps());
    EXPECT_TRUE(
        InOrder(ReportStates(), {S::tAdapterOK, S::tHead, S::tGetTimeOK, S::tInfo, S::tSetTimeOK,
                                 S::tSet97StartStopOK, S::tStart, S::tIntroToLoOK, S::tFinal}))
        << Names(ReportStates());
    EXPECT_EQ(FindReport(S::tHead)->msg, "Wait for device");
    // The status encodes the configured dates: E then 250401 for 1 April 2025, and F then 251231
    // for 31 December 2025.
    EXPECT_EQ(FindReport(S::tSet97StartStopOK)->msg, "P01E250401F251231");
    EXPECT_EQ(CountReports(S::tError), 0);

    const sim::LoggerConfig logger = LoggerNow();
    EXPECT_LT(std::fabs(logger.clockOffsetSeconds), 2.0);
    EXPECT_EQ(logger.nbStatus, "P01E250401F251231");
    // Exactly one install takes place and reaches minor 20. The text after ";" in the firmware
    // line shows up as the published note.
    EXPECT_EQ(LoggerInstalls(), 1);
    EXPECT_EQ(logger.fwMinor, 20);
    EXPECT_TRUE(Said("Flash (" + file + ") from 3.10 -> 3.20 "));
    EXPECT_GE(CountHeard("J"), 1);
    EXPECT_EQ(BootFrames(), 0u) << "the adapter was current";
    const Measurement info = thr_->Info();
    EXPECT_EQ(info.ApplicableFirmware.Sub, 20);
    EXPECT_EQ(info.ApplicableFirmware.Note, "nb release");
    // Then it waits for the next logger.
    ASSERT_TRUE(WaitForReport(S::tHead, 2));
}

TEST_F(WorkerLoopsTest, BurnLoopFinishesALoggerOfOtherHardware) {
    MakeWithLoops("soil4");  // hardware 54
    UseContainer(Container(AdapterRecords(37)));
    thr_->ModifySettings(
        [&](WorkerSettings& s) { s.LoggerFirmware = LoggerFirmware("TUPO*54.02.60;"); });
    thr_->SetLoopType(LoopType::ltBurnLoop);
    thr_->Start();
    // This logger gets no clock, "97" or "J" commands and no firmware install. It is finished at
    // tNoBelgium, and the loop goes back to tHead, so a second tNoBelgium follows for the same
    // attached logger.
    ASSERT_TRUE(WaitForReport(S::tNoBelgium, 2)) << Names(ReportStates());
    EXPECT_EQ(FindReport(S::tNoBelgium)->msg, "FINISHED!");
    EXPECT_TRUE(InOrder(Steps(), {S::tHead3x, S::tSerial, S::tNoBelgium, S::tHead, S::tHead3x}))
        << Names(Steps());
    EXPECT_FALSE(HeardStartingWith("C"));
    EXPECT_FALSE(HeardStartingWith("97"));
    EXPECT_EQ(CountHeard("J"), 0);
    EXPECT_EQ(LoggerInstalls(), 0);
}

}  // namespace
}  // namespace vizmo::testing
