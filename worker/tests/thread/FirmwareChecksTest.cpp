// The worker's adapter and logger firmware checks, end to end against the
// simulated adapter and its boot loader and the simulated logger.

#include "FirmwareHarness.h"

namespace vizmo::testing {
namespace {

using S = DeviceState;

// Only Fw and Sub are set, each cut to uint8_t; every other FirmwareInfo field keeps its default,
// so the cases compare version numbers alone.
FirmwareInfo Version(int fw, int sub) {
    FirmwareInfo v;
    v.Fw = static_cast<uint8_t>(fw);
    v.Sub = static_cast<uint8_t>(sub);
    return v;
}

// The rows show the rule IsNewerFirmware is expected to keep: the file's minor must be above the
// logger's, and the file counts as newer only if it lands on a multiple of ten or is more than
// nine steps ahead. So 2.45 to 2.47 is refused, 2.41 to 2.50 and 2.45 to 2.56 are taken, 2.40 to
// 2.49 is refused, and 1.50 to 2.10 is refused despite the higher major.
TEST(IsNewerFirmware, MinorStepsAndReleases) {
    const struct {
        int loggerFw, loggerSub, fileFw, fileSub;
        bool newer;
    } cases[] = {
        {2, 45, 2, 47, false},  // two steps, not a release
        {2, 45, 2, 50, true},   // a release
        {2, 45, 2, 56, true},   // more than nine steps
        {1, 50, 2, 10, false},  // the minor must be higher too
        {2, 50, 2, 50, false}, {2, 45, 1, 60, false}, {2, 41, 2, 50, true}, {2, 40, 2, 49, false},
    };
    // The file's version is passed first and the logger's second; the message names the row as
    // logger -> file, so a failure shows which case broke.
    for (const auto& c : cases)
        EXPECT_EQ(IsNewerFirmware(Version(c.fileFw, c.fileSub), Version(c.loggerFw, c.loggerSub)),
                  c.newer)
            << c.loggerFw << "." << c.loggerSub << " -> " << c.fileFw << "." << c.fileSub;
}

// An empty fixture, so these tests get FirmwareTest's helpers under their own suite name.
class FirmwareChecksTest : public FirmwareTest {};

TEST_F(FirmwareChecksTest, SessionLoopFlashesANewerAdapterFirmwareAndGoesOn) {
    Make("soil4");
    // The adapter runs 37 ($25); the container also has 38 ($26).
    std::vector<std::string> records = AdapterRecords(37);
    // With both versions in the container, 38 is newer than the adapter's 37, so a flash is due.
    for (const std::string& r : AdapterRecords(38)) records.push_back(r);
    // This record carries firmware 40 for hardware 210, higher than 38, so the next check proves
    // that records of other hardware are skipped.
    records.push_back(EncodeRecord(210, 40, 0x0102, 0x0001));  // other hardware
    UseContainer(Container(records));
    // Only hardware 209 is asked for, so the answer is 38 and not the 40 of hardware 210.
    EXPECT_EQ(NewestAdapterFirmware(*thr_, thr_->Work().fAdapterFirmware, 209), 38);

    thr_->Start();
    // tReadSameDevice is reached only after the flash, the restart and the logger's handling, so
    // waiting for it covers the whole chain.
    ASSERT_TRUE(WaitForReport(S::tReadSameDevice)) << Names(ReportStates());

    // Three frames stand for the three words at nonzero addresses; the address-0 record is never
    // written.
    EXPECT_EQ(BootFrames(), 3u);
    // Each word is a base plus the firmware number: 0x1200 + 38 (0x26) gives 0x1226, and likewise
    // 0x3426 and 0x5626.
    EXPECT_EQ(FlashedCode(),
              (std::map<uint16_t, uint16_t>{{0x0102, 0x1226}, {0x0104, 0x3426}, {0x0106, 0x5626}}));
    EXPECT_EQ(SimAdapterFirmware(), 38);
    EXPECT_EQ(thr_->AdapterFw(), 38);
    EXPECT_EQ(thr_->AdapterHW(), 209);

    // The big message marks where the flash began; later texts are searched only from its index.
    const WorkerReport* big = FindReport(S::tBigMessage);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->msg, "Flashing new firmware to JRN !");
    const std::size_t at = static_cast<std::size_t>(big - reports_.data());
    ASSERT_NE(FindReport(S::tFlashJRNOK, at), nullptr);
    std::vector<std::string> texts;
    for (std::size_t i = at; i < reports_.size(); ++i) texts.push_back(reports_[i].msg);
    // [$D1] is hardware 209 and [$26] is firmware 38, both in hex.
    const std::vector<std::string> wanted = {"Flashing new firmware to JRN !", "Flashing went OK",
                                             "Flashing new firmware [$D1][$26] into adapter",
                                             "JRN flashed OK",
                                             "Contact QLT sensor with JRN adapter, please !"};
    // Each search starts where the last text was found, so the texts must come in this order,
    // though other reports may lie between them.
    auto it = texts.begin();
    for (const std::string& w : wanted) {
        it = std::find(it, texts.end(), w);
        ASSERT_NE(it, texts.end()) << w;
    }
    // Flashed, restarted, found current, then the logger's handling.
    EXPECT_TRUE(InOrder(Steps(), {S::tStart, S::tCheckJrnFirmware, S::tStart, S::tCheckJrnFirmware,
                                  S::tHead, S::tReadData}))
        << Names(Steps());
    // Exactly one flash: after the restart the check found 38 current and did not flash again.
    EXPECT_EQ(CountReports(S::tFlashJRNOK), 1);
    EXPECT_EQ(thr_->CurrentFirmwareState(), FirmwareState::fwActual);
}

TEST_F(FirmwareChecksTest, OptionLoopForcesTheAdapterFlashOfTheVersionItHas) {
    MakeWithLoops("soil4");
    // The container holds only 37, the version the adapter already runs, so nothing is flashed
    // without the force.
    UseContainer(Container(AdapterRecords(37)));
    thr_->SetLoopType(LoopType::ltOption);
    thr_->Start();
    ASSERT_TRUE(WaitForStep(S::tCycle));
    // The settings chain starts the adapter; its firmware is current.
    thr_->SetDevState(S::tStart);
    // The first tAllSet ends the settings chain; waiting for idle afterwards keeps the forced
    // request from being overtaken by the chain's last step.
    ASSERT_TRUE(WaitForReport(S::tAllSet));
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(BootFrames(), 0u);

    // The bus log is cleared so that the later byte search sees only what the forced flash wrote.
    sim::TheBus().ClearLog(kAdapter);
    thr_->SetForceAdapterFw(true);
    // The count of 2 waits for the second tAllSet, the one that follows the forced flash.
    ASSERT_TRUE(WaitForReport(S::tAllSet, 2)) << Names(ReportStates());
    // The force is a one-off; the worker clears it once it has been used.
    EXPECT_FALSE(thr_->Settings().ForceAdapterFw);
    EXPECT_EQ(BootFrames(), 3u);
    EXPECT_EQ(FlashedCode().size(), 3u);
    // Flashing the same version leaves the adapter on 37.
    EXPECT_EQ(SimAdapterFirmware(), 37);
    // The commit of firmware $25 went out.
    const std::vector<uint8_t> written = sim::TheBus().BytesWritten(kAdapter);
    const std::vector<uint8_t> commit = {0x03, 0x60, 0x00, 0x25};
    // std::search finds the commit bytes anywhere in the written stream, whatever frames come
    // before or after them.
    EXPECT_NE(std::search(written.begin(), written.end(), commit.begin(), commit.end()),
              written.end());
    EXPECT_TRUE(Said("Checking JRN firmware !"));
    EXPECT_TRUE(Said("Flashing new firmware [$D1][$25] into adapter"));
    EXPECT_TRUE(Said("JRN flashed OK"));
    EXPECT_EQ(CountReports(S::tFlashJRNOK), 1);
}

TEST_F(FirmwareChecksTest, AdapterIsNotFlashedFromWhatCannotBeVerified) {
    std::vector<std::string> bad = AdapterRecords(38);
    // One character of the third record is switched between '0' and '1', so the record no longer
    // passes its check.
    bad[2][15] = bad[2][15] == '0' ? '1' : '0';  // a check byte that does not match
    const struct {
        const char* name;
        std::vector<std::string> records;
        const char* phrase;
        int adapterHardware;
        const char* why;
        // -1 means no usable firmware for 209; for other hardware the container itself reads fine,
        // so 38 is still found.
        int newest;  // NewestAdapterFirmware for hardware 209
    } cases[] = {
        {"bad record", bad, kTestPhrase, 209, "record 3 fails its check byte", -1},
        {"no pass phrase", AdapterRecords(38), "", 209, "no pass phrase", -1},
        {"wrong pass phrase", AdapterRecords(38), "abcdefghijklmnopqrstuvwxyz", 209,
         "wrong pass phrase or damaged file", -1},
        {"other hardware", AdapterRecords(38), kTestPhrase, 210, "hardware $D2 is not $D1", 38},
    };
    for (const auto& c : cases) {
        // Each case runs both unforced and forced, and neither may touch the boot loader.
        for (const bool force : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (force ? ", forced" : ""));
            // A fresh worker and simulator for each run, so no flash or log carries over between
            // runs.
            Make("soil4");
            WithAdapter([&](sim::Adapter& a) { a.Config().hardware = uint8_t(c.adapterHardware); });
            // The adapter must be open, because the check first asks it for its version.
            ASSERT_EQ(thr_->StartAdapter(), 1);
            UseContainer(Container(c.records), c.phrase);
            EXPECT_EQ(NewestAdapterFirmware(*thr_, thr_->Work().fAdapterFirmware, 209), c.newest);

            // Clearing the bus log and the reports leaves only what the check itself causes.
            sim::TheBus().ClearLog(kAdapter);
            reports_.clear();
            // Unforced, an unusable file simply keeps the adapter as it is (fwActual); a forced
            // flash that cannot happen is an error.
            EXPECT_EQ(CheckAdapterFirmware(*thr_, force),
                      force ? FirmwareState::fwFlashError : FirmwareState::fwActual);
            // Only the version question reached the adapter.
            EXPECT_EQ(sim::TheBus().BytesWritten(kAdapter), (std::vector<uint8_t>{0x01, 0xF1}));
            EXPECT_EQ(BootFrames(), 0u);
            Drain();
            EXPECT_TRUE(Said(c.why));
            EXPECT_FALSE(Said(kTestPhrase)) << "a pass phrase is never reported";
            // An empty phrase is skipped because find("") matches any message, so Said("") would
            // be true whenever any report exists.
            if (*c.phrase) {
                EXPECT_FALSE(Said(c.phrase));
            }
            // No big message means the flash was never announced.
            EXPECT_EQ(CountReports(S::tBigMessage), 0);
        }
    }

    // No container at all: nothing reaches the adapter, and the loops are told.
    Make("soil4");
    ASSERT_EQ(thr_->StartAdapter(), 1);
    // This path is never created, so the container is missing.
    UseContainer((folder_ / "none.tau").string());
    sim::TheBus().ClearLog(kAdapter);
    reports_.clear();
    // Even when forced, a missing file returns fwFileNotExists and writes nothing to the adapter.
    EXPECT_EQ(CheckAdapterFirmware(*thr_, true), FirmwareState::fwFileNotExists);
    EXPECT_TRUE(sim::TheBus().BytesWritten(kAdapter).empty());
    Drain();
    // The loops learn of the missing file through a single tJrn24Error report.
    EXPECT_EQ(CountReports(S::tJrn24Error), 1);
    EXPECT_EQ(NewestAdapterFirmware(*thr_, thr_->Work().fAdapterFirmware, 209), -1);
}

TEST_F(FirmwareChecksTest, OptionLoopFlashesAPickedFileWhateverTheLoggerRuns) {
    MakeWithLoops("soil4");  // the logger runs 2.51
    thr_->SetLoopType(LoopType::ltOption);
    thr_->Start();
    ASSERT_TRUE(WaitForStep(S::tCycle));
    // Older than what the logger runs: the user's choice all the same.
    const std::string file = LoggerFirmware("TUPO*54.02.40;back to autumn");
    // The chosen file holds 2.40, older than the logger's 2.51, and is flashed anyway.
    thr_->RequestLoggerFlash(file);
    ASSERT_TRUE(WaitForReport(S::tFlashQltOK)) << Names(ReportStates());
    EXPECT_EQ(LoggerInstalls(), 1);
    // The simulated logger now runs minor 40.
    EXPECT_EQ(LoggerNow().fwMinor, 40);
    EXPECT_TRUE(Said("Flashing went OK"));
    // Waiting for tCycle keeps the next request from being overtaken by the end of this one.
    EXPECT_TRUE(WaitUntilIdle());

    // A file that is not there is a failed flash, said as such.
    thr_->RequestLoggerFlash(file + ".missing");
    // A failed flash still ends with a tFlashQltOK report, which makes it the second one.
    ASSERT_TRUE(WaitForReport(S::tFlashQltOK, 2));
    // The missing file reached the logger nowhere; the install count stays at 1.
    EXPECT_EQ(LoggerInstalls(), 1);
    EXPECT_TRUE(Said("File from folder " + file + ".missing doesnt exist"));
    EXPECT_EQ(thr_->CurrentFirmwareState(), FirmwareState::fwFlashError);
}

TEST_F(FirmwareChecksTest, SessionLoopFlashesANewerLoggerFirmware) {
    Make("soil4");  // the logger runs 2.51
    const std::string file = LoggerFirmware("TUPO*54.02.60;spring build");
    // FlashAdapter also gates the logger flash, as the "flashing off" case in LoggerFlashDecision
    // shows.
    thr_->ModifySettings([&](WorkerSettings& s) {
        s.FlashAdapter = true;
        s.LoggerFirmware = file;
    });
    thr_->Start();
    ASSERT_TRUE(WaitForReport(S::tReadSameDevice)) << Names(ReportStates());

    EXPECT_EQ(LoggerInstalls(), 1);
    // The logger took every line of the file, header included, in order.
    EXPECT_EQ(LoggerLines(), LoadTextLines(file));
    EXPECT_EQ(LoggerNow().fwMajor, 2);
    EXPECT_EQ(LoggerNow().fwMinor, 60);
    EXPECT_TRUE(Said("Flash (" + file + ") from 2.51 -> 2.60 "));
    EXPECT_TRUE(Said("Flashing went OK"));
    // Flashed, restarted, and the new version found current.
    EXPECT_TRUE(InOrder(Steps(), {S::tCheckQLTFirmware, S::tStart, S::tHead, S::tCheckQLTFirmware,
                                  S::tInfo, S::tReadData}))
        << Names(Steps());
    // Reported current once (the other reports of that state are the texts
    // of the flash).
    EXPECT_EQ(std::count_if(reports_.begin(), reports_.end(),
                            [](const WorkerReport& b) {
                                // Reports of this state with text are the flash's messages; the
                                // one without text is the "current" report.
                                return b.devState == S::tCheckQLTFirmware && b.msg.empty();
                            }),
              1);
    EXPECT_EQ(thr_->CurrentFirmwareState(), FirmwareState::fwActual);
    const Measurement info = thr_->Info();
    EXPECT_EQ(info.fw, 2);
    EXPECT_EQ(info.sub, 60);
    // fw_bef and sub_bef keep the version from before the flash, 2.51.
    EXPECT_EQ(info.fw_bef, 2);
    EXPECT_EQ(info.sub_bef, 51);
    EXPECT_EQ(info.ApplicableFirmware.Sub, 60);
    // The note is the header text after the ';'.
    EXPECT_EQ(info.ApplicableFirmware.Note, "spring build");
}

// The 2.51 logger takes 2.60 but not 2.55, which is not far enough; it takes 2.55 only when
// forced. A logger on 1.89 is flashed even with flashing off.
TEST_F(FirmwareChecksTest, LoggerFlashDecision) {
    const struct {
        const char* name;
        int loggerFw, loggerSub;
        const char* header;
        bool flashFirmware, forceLogger;
        FirmwareState result;
    } cases[] = {
        {"newer release", 2, 51, "TUPO*54.02.60;", true, false, FirmwareState::fwFlashedOK},
        {"flashing off", 2, 51, "TUPO*54.02.60;", false, false, FirmwareState::fwActual},
        {"not far enough", 2, 51, "TUPO*54.02.55;", true, false, FirmwareState::fwActual},
        {"forced", 2, 51, "TUPO*54.02.55;", true, true, FirmwareState::fwFlashedOK},
        {"major 9", 2, 51, "TUPO*54.09.60;", true, false, FirmwareState::fwActual},
        {"1.89 takes anything", 1, 89, "TUPO*54.09.10;", false, false, FirmwareState::fwFlashedOK},
        // Wanted, but the file has no header line: refused before sending.
        {"1.89, no header", 1, 89, ":100000000C9434000C9446000C9446000C944600A4", false, false,
         FirmwareState::fwFlashError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make("soil4");
        // The simulated logger's version is what the identity answer will report.
        WithLogger([&](sim::Logger& l) {
            l.Config().fwMajor = c.loggerFw;
            l.Config().fwMinor = c.loggerSub;
        });
        ASSERT_EQ(thr_->StartAdapter(), 1);
        const std::string file = LoggerFirmware(c.header);
        thr_->ModifySettings([&](WorkerSettings& s) {
            s.FlashAdapter = c.flashFirmware;
            s.ForceLoggerFw = c.forceLogger;
        });
        std::string identity;
        // The answer to " " is the identity that CheckAndFlashLogger reads the logger's version
        // from.
        ASSERT_TRUE(thr_->SendCmd(" ", identity));
        sim::TheBus().ClearLog(kAdapter);
        reports_.clear();

        EXPECT_EQ(CheckAndFlashLogger(*thr_, identity, true, file), c.result);
        const bool flashed = c.result == FirmwareState::fwFlashedOK;
        // An install happens only for fwFlashedOK; every other result sends nothing over the
        // adapter.
        EXPECT_EQ(LoggerInstalls(), flashed ? 1 : 0);
        if (!flashed) {
            EXPECT_TRUE(sim::TheBus().BytesWritten(kAdapter).empty());
        }
        if (c.result == FirmwareState::fwFlashError) {
            // The file is refused before any line reaches the logger.
            EXPECT_TRUE(LoggerLines().empty());
            Drain();
            EXPECT_TRUE(Said("no valid header line"));
            EXPECT_TRUE(Said("Flash QLT error"));
        }
        // A forced flash is a one-off.
        if (flashed) {
            // Like the adapter's, a forced logger flash clears its own flag.
            EXPECT_FALSE(thr_->Settings().ForceLoggerFw);
        }
        // The worker keeps the logger's version from before any flash.
        EXPECT_EQ(thr_->Work().fLoggerHeader.Sub, c.loggerSub);
    }
}

TEST_F(FirmwareChecksTest, FlashLoggerFirmwareFlashesWhateverTheLoggerRuns) {
    Make("soil4");
    ASSERT_EQ(thr_->StartAdapter(), 1);
    LoggerFirmware("TUPO*54.02.40;older", "old.txt");
    // A relative name is taken in the program folder.
    thr_->Work().fProgramFolderName = (folder_ / "").string();
    // "old.txt" is joined to the program folder; the trailing separator set above is part of that
    // folder name.
    EXPECT_TRUE(FlashLoggerFirmware(*thr_, "old.txt"));
    EXPECT_EQ(LoggerInstalls(), 1);
    EXPECT_EQ(LoggerNow().fwMinor, 40);
    // A missing file throws FirmwareFileError rather than returning false, and the message carries
    // the joined full path.
    try {
        FlashLoggerFirmware(*thr_, "missing.txt");
        ADD_FAILURE() << "a missing file was flashed";
    } catch (const FirmwareFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "File from folder " + (folder_ / "missing.txt").string() + " doesnt exist");
    }
}

}  // namespace
}  // namespace vizmo::testing
