/*
 * Implementations of the download, firmware and loop operations that do none of that work: each
 * operation posts through thr.PostState a text saying it cannot be done and returns an empty
 * capacity record, fwActual or false, and the Available methods give false. The three factory
 * functions each return a new shared instance, and PostWholeMemoryRead posts a tBigMessage saying
 * the date, formatted as ddddd, was not found and the whole memory is read.
 */
#include "worker/ThrFeatures.h"

#include "base/DatePattern.h"
#include "base/NumberFormat.h"
#include "worker/Thr.h"

namespace vizmo {

namespace {

class NoDownload final : public DownloadOps {
  public:
    bool Available() const override { return false; }
    // capacityOnly chooses both the state and the text: tInfo with the scan text, otherwise
    // tReadData with the download text.
    TCapRec Download(Thr& thr, bool capacityOnly) override {
        thr.PostState(capacityOnly ? TDevState::tInfo : TDevState::tReadData,
                      capacityOnly ? kScanMissingText : kDownloadMissingText);
        return {};
    }
    TCapRec Download97(Thr& thr, uint32_t) override {
        thr.PostState(TDevState::tReadData, kDownloadMissingText);
        return {};
    }
    TCapRec SeekToDate(Thr& thr, TDateTime) override {
        thr.PostState(TDevState::tSeekToDate, kSeekMissingText);
        return {};
    }
};

class NoFirmware final : public FirmwareOps {
  public:
    bool Available() const override { return false; }
    // The adapter keeps the firmware it has; the loops still refuse one that
    // is too old to be used.
    TFirmwareState CheckJRNFirmware(Thr& thr, bool) override {
        thr.PostState(TDevState::tCheckJrnFirmware, kAdapterFirmwareMissingText);
        return TFirmwareState::fwActual;
    }
    TFirmwareState CheckAndFlashQlt(Thr& thr, const std::string&, bool,
                                    const std::string&) override {
        thr.PostState(TDevState::tSkipQLTFirmware, kLoggerFirmwareMissingText);
        return TFirmwareState::fwActual;
    }
};

class NoLoops final : public LoopOps {
  public:
    bool RunLoop(Thr& thr, TLoopType loop) override {
        // Every loop starts by taking back the link that switching loops
        // marked terminated; without that the report would be dropped.
        if (thr.Link()) thr.Link()->SetTerminated(false);
        // Any loop other than the option, humidity test and burn loops, the session loop included,
        // is called "requested" in the error.
        const char* name = loop == TLoopType::ltOption     ? "option"
                           : loop == TLoopType::ltHumLoop  ? "humidity test"
                           : loop == TLoopType::ltBurnLoop ? "burn"
                                                           : "requested";
        thr.PostState(TDevState::tError,
                      Format("The %s loop is not available in this version", name));
        return false;
    }
};

}  // namespace

std::shared_ptr<DownloadOps> MissingDownloadOps() {
    return std::make_shared<NoDownload>();
}

std::shared_ptr<FirmwareOps> MissingFirmwareOps() {
    return std::make_shared<NoFirmware>();
}

std::shared_ptr<LoopOps> MissingLoopOps() {
    return std::make_shared<NoLoops>();
}

void PostWholeMemoryRead(Thr& thr, TDateTime date) {
    thr.PostState(TDevState::tBigMessage,
                  Format("The date %s was not found: reading the whole memory",
                         FormatDateTime("ddddd", date)));
}

}  // namespace vizmo
