// The worker's adapter and logger flashes end with the step they reached and
// why: each step made to fail in the simulator, while the worker reports what
// it always has.

#include <functional>
#include <memory>

#include "FirmwareHarness.h"

namespace vizmo::testing {
namespace {

using S = DeviceState;

// When, by the progress a flash reports, the simulator is spoilt.
enum class When { Never, Now, Verified, WriteBegins, Written };
// The ways to spoil a flash: unplug the adapter, make it silent, shorten its answers, or stop the
// worker's link.
enum class Spoil { Unplug, Silence, ShortAnswer, Stop };

// Maps a progress position to a moment: -100 is the start of the write and -1 its end, any other
// negative is the verified file, and positions from 0 up are ordinary progress that triggers
// nothing. So -5 gives Verified and 40 gives Never.
When Moment(int position) {
    if (position == -100) return When::WriteBegins;
    if (position == -1) return When::Written;
    return position < 0 ? When::Verified : When::Never;
}

class FlashStepsTest : public FirmwareTest {
  protected:
    // The notify hook captures this and is cleared before the base tear-down, so it cannot run on
    // a half-destroyed fixture.
    void TearDown() override {
        bar_->SetNotify(nullptr);
        FirmwareTest::TearDown();
    }

    void Apply(Spoil spoil) {
        switch (spoil) {
            case Spoil::Unplug:
                sim::TheBus().Unplug(kAdapter);
                break;
            case Spoil::Silence:
            case Spoil::ShortAnswer: {
                sim::Fault fault;
                // Silence leaves the adapter unanswering; ShortAnswer shortens its replies.
                fault.kind =
                    spoil == Spoil::Silence ? sim::FaultKind::Silence : sim::FaultKind::ShortAnswer;
                fault.target = sim::FaultTarget::Adapter;
                sim::TheBus().AddFault(kAdapter, fault);
                break;
            }
            case Spoil::Stop:
                // A terminated link is what turns a step's failure into FlashReason::Stopped.
                thr_->Link()->SetTerminated(true);
                break;
        }
    }

    // The flash runs on this thread, so the reports it posts arrive here as
    // they are made: `spoil` is done at the first progress report of `when`.
    void SpoilAt(When when, Spoil spoil) {
        // Now spoils before the flash starts; Never needs no hook, and Now needs none after that.
        if (when == When::Now) Apply(spoil);
        if (when == When::Now || when == When::Never) return;
        // The flag is shared with the stored hook so that the spoil happens only at the first
        // matching report.
        auto done = std::make_shared<bool>(false);
        bar_->SetNotify([this, when, spoil, done] {
            // The hook drains the queue itself, so log reports are kept in reports_ here or they
            // would be lost to the test's later Drain.
            bar_->Drain([&](BoundedQueue<WorkerReport>::Message&& m) {
                if (m.value.typ == WorkerReportKind::tLog) reports_.push_back(m.value);
                if (m.value.typ != WorkerReportKind::tProBar || *done) return;
                if (Moment(m.value.pos) != when) return;
                *done = true;
                Apply(spoil);
            });
        });
    }
};

TEST_F(FlashStepsTest, AdapterFlashEndsWhereItFailed) {
    // 37 and 38 together make a newer version available, so most cases get as far as a flash.
    std::vector<std::string> both = AdapterRecords(37);
    for (const std::string& r : AdapterRecords(38)) both.push_back(r);
    std::vector<std::string> bad = AdapterRecords(38);
    bad[2][15] = bad[2][15] == '0' ? '1' : '0';
    const struct {
        const char* name;
        std::vector<std::string> records;  // empty: no container
        int hardware;
        When when;
        Spoil spoil;
        FlashStep step;
        FlashReason reason;
        FirmwareState state;
    } cases[] = {
        {"no container",
         {},
         209,
         When::Never,
         Spoil::Stop,
         FlashStep::VerifyFile,
         FlashReason::NoFile,
         FirmwareState::fwFileNotExists},
        {"container cannot be verified", bad, 209, When::Never, Spoil::Stop,
         FlashStep::CheckVersion, FlashReason::FileUnusable, FirmwareState::fwActual},
        {"other hardware", both, 210, When::Never, Spoil::Stop, FlashStep::CheckVersion,
         FlashReason::OtherHardware, FirmwareState::fwActual},
        {"no versions told", both, 209, When::Now, Spoil::ShortAnswer, FlashStep::CheckVersion,
         FlashReason::NoAnswer, FirmwareState::fwNone},
        {"current", AdapterRecords(37), 209, When::Never, Spoil::Stop, FlashStep::CheckVersion,
         FlashReason::Current, FirmwareState::fwActual},
        {"unplugged before the boot loader", both, 209, When::Verified, Spoil::Unplug,
         FlashStep::EnterBootLoader, FlashReason::DriverRefused, FirmwareState::fwFlashError},
        {"boot loader does not answer", both, 209, When::WriteBegins, Spoil::Silence,
         FlashStep::Write, FlashReason::NoAnswer, FirmwareState::fwFlashError},
        {"stopped while writing", both, 209, When::WriteBegins, Spoil::Stop, FlashStep::Write,
         FlashReason::Stopped, FirmwareState::fwFlashError},
        {"unplugged after the write", both, 209, When::Written, Spoil::Unplug, FlashStep::Reopen,
         FlashReason::DeviceGone, FirmwareState::fwFlashError},
        {"commit not answered", both, 209, When::Written, Spoil::Silence, FlashStep::Commit,
         FlashReason::NoAnswer, FirmwareState::fwFlashError},
        {"no versions after the commit", both, 209, When::Written, Spoil::ShortAnswer,
         FlashStep::ReadBack, FlashReason::NoAnswer, FirmwareState::fwFlashError},
        {"flashed", both, 209, When::Never, Spoil::Stop, FlashStep::ReadBack, FlashReason::Flashed,
         FirmwareState::fwFlashedOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make("soil4");
        WithAdapter([&](sim::Adapter& a) { a.Config().hardware = uint8_t(c.hardware); });
        ASSERT_EQ(thr_->StartAdapter(), 1);
        // An empty record list points the worker at a file that is never made.
        UseContainer(c.records.empty() ? (folder_ / "none.tau").string() : Container(c.records));
        Drain();
        // Reports from opening the adapter are dropped so that only the flash's reports are
        // counted.
        reports_.clear();
        SpoilAt(c.when, c.spoil);

        // false makes this the unforced update.
        const FlashResult result = UpdateAdapterFirmware(*thr_, false);
        // The hook is removed before Drain so that the test collects the remaining reports itself.
        bar_->SetNotify(nullptr);
        Drain();
        EXPECT_EQ(result.step, c.step) << result;
        EXPECT_EQ(result.reason, c.reason) << result;
        // The same step can map to different states: "no versions told" at CheckVersion gives
        // fwNone, while "current" gives fwActual.
        EXPECT_EQ(FirmwareStateOf(result, false), c.state) << result;
        // Every result has some text, failure or not.
        EXPECT_FALSE(result.text.empty());

        // A flash that began says how it ended, as it always has (a stopped
        // link reports nothing); one that was refused says why, in the
        // result's own words.
        const bool began = result.step >= FlashStep::EnterBootLoader;
        // A flash counts as begun from EnterBootLoader onward, steps being ordered; a stopped link
        // stays silent even after it has begun.
        const bool told = began && result.reason != FlashReason::Stopped;
        EXPECT_EQ(Said("Flashing new firmware to JRN !"), began);
        EXPECT_EQ(Said("Flash JRN error"), told && !result.Flashed());
        EXPECT_EQ(CountReports(S::tFlashJRNOK), result.Flashed() ? 1 : 0);
        if (result.reason == FlashReason::OtherHardware ||
            result.reason == FlashReason::FileUnusable) {
            EXPECT_TRUE(Said(result.text));
            // rfind with position 0 checks that the text begins with this prefix.
            EXPECT_EQ(result.text.rfind("Adapter firmware not checked: ", 0), 0u) << result;
        }
        // Only a commit changes the firmware the adapter runs.
        if (c.step == FlashStep::Commit || c.step == FlashStep::ReadBack) {
            EXPECT_EQ(SimAdapterFirmware(), 38);
        } else {
            EXPECT_EQ(SimAdapterFirmware(), 37);
        }
    }
}

TEST_F(FlashStepsTest, LoggerFlashEndsWhereItFailed) {
    const struct {
        const char* name;
        const char* header;
        int loggerMinor;  // the logger runs 2.<minor>; 1.89 takes any file
        bool forced;      // FlashLoggerFile rather than the worker's rule
        When when;
        FlashStep step;
        FlashReason reason;
        const char* text;  // how the result's text begins
    } cases[] = {
        {"not newer", "TUPO*54.02.55;", 51, false, When::Never, FlashStep::CheckVersion,
         FlashReason::Current, "the logger keeps 2.51"},
        {"no header line", ":100000000C9434000C9446000C9446000C944600A4", 89, false, When::Never,
         FlashStep::VerifyFile, FlashReason::FileUnusable, "Logger firmware not flashed: "},
        {"no header line, forced", ":100000000C9434000C9446000C9446000C944600A4", 51, true,
         When::Never, FlashStep::VerifyFile, FlashReason::FileUnusable,
         "Logger firmware not flashed: "},
        {"stopped", "TUPO*54.02.60;", 51, false, When::Verified, FlashStep::Write,
         FlashReason::Stopped, "Flash QLT error"},
        {"stopped, forced", "TUPO*54.02.60;", 51, true, When::Verified, FlashStep::Write,
         FlashReason::Stopped, "Flash QLT error"},
        {"flashed", "TUPO*54.02.60;", 51, false, When::Never, FlashStep::Write,
         FlashReason::Flashed, "Flashing went OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make("soil4");
        WithLogger([&](sim::Logger& l) {
            // Minor 89 stands for the 1.89 logger, which takes any file; every other row runs
            // major 2.
            l.Config().fwMajor = c.loggerMinor == 89 ? 1 : 2;
            l.Config().fwMinor = c.loggerMinor;
        });
        ASSERT_EQ(thr_->StartAdapter(), 1);
        // Without FlashAdapter the worker's rule would refuse every unforced file.
        thr_->ModifySettings([](WorkerSettings& s) { s.FlashAdapter = true; });
        const std::string file = LoggerFirmware(c.header);
        std::string identity;
        // The identity gives the unforced rule the logger's version.
        ASSERT_TRUE(thr_->SendCmd(" ", identity));
        Drain();
        reports_.clear();
        // Only stopping the link is used here, at the moment given by the row.
        SpoilAt(c.when, Spoil::Stop);

        // FlashLoggerFile skips the version rule; UpdateLoggerFirmware applies it.
        const FlashResult result = c.forced ? FlashLoggerFile(*thr_, file)
                                            : UpdateLoggerFirmware(*thr_, identity, true, file);
        bar_->SetNotify(nullptr);
        Drain();
        EXPECT_EQ(result.step, c.step) << result;
        EXPECT_EQ(result.reason, c.reason) << result;
        // The result's text must begin with the row's text.
        EXPECT_EQ(result.text.rfind(c.text, 0), 0u) << result;
        EXPECT_EQ(LoggerInstalls(), result.Flashed() ? 1 : 0);
        if (!c.forced) {
            // An unforced result maps to flashed OK, actual when current, or a flash error
            // otherwise.
            EXPECT_EQ(FirmwareStateOf(result, false), result.Flashed() ? FirmwareState::fwFlashedOK
                                                      : result.reason == FlashReason::Current
                                                          ? FirmwareState::fwActual
                                                          : FirmwareState::fwFlashError);
            // The worker's rule announces a flash and ends it with its own
            // text, which closes the result's (a stopped link reports
            // nothing).
            const bool failed = !result.Flashed() && result.reason != FlashReason::Current;
            // A stopped link reports nothing, so "Flash QLT error" is said only for other
            // failures.
            EXPECT_EQ(Said("Flash QLT error"), failed && result.reason != FlashReason::Stopped);
            if (failed) {
                // ends_with needs C++20; a failure's text must close with the worker's own error
                // text.
                EXPECT_TRUE(result.text.ends_with("Flash QLT error")) << result;
            }
        }
        // The announcement is never part of what a failure is told by.
        EXPECT_EQ(result.text.find("Flash ("), std::string::npos) << result;
    }
}

}  // namespace
}  // namespace vizmo::testing
