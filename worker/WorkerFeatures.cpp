/*
 * Implementations of the download, firmware and loop interfaces that do no device work: each call
 * posts a state report naming the missing feature and returns a value that lets the caller's loop
 * go on. The three factory functions hand them out as shared pointers for a worker context to
 * hold. PostWholeMemoryRead formats the prominent report for a read that fell back to the whole
 * memory.
 */
#include "worker/WorkerFeatures.h"

#include "base/DatePattern.h"
#include "base/NumberFormat.h"
#include "worker/WorkerContext.h"

namespace vizmo {

namespace {

// Every read here returns a value-initialized MemoryCapacity, an empty result, after one state
// report.
class NoDownload final : public DownloadOps {
  public:
    bool Available() const override { return false; }
    MemoryCapacity Download(WorkerContext& thr, bool capacityOnly) override {
        // The capacityOnly flag picks both the state and the text: a scan reports as tInfo with
        // the scan text, and a full read reports as tReadData with the download text.
        thr.PostState(capacityOnly ? DeviceState::tInfo : DeviceState::tReadData,
                      capacityOnly ? kScanMissingText : kDownloadMissingText);
        return {};
    }
    // The start address is ignored, and this path reports like a full read.
    MemoryCapacity Download97(WorkerContext& thr, uint32_t) override {
        thr.PostState(DeviceState::tReadData, kDownloadMissingText);
        return {};
    }
    MemoryCapacity SeekToDate(WorkerContext& thr, DateTime) override {
        thr.PostState(DeviceState::tSeekToDate, kSeekMissingText);
        return {};
    }
};

class NoFirmware final : public FirmwareOps {
  public:
    bool Available() const override { return false; }
    // The adapter keeps the firmware it has; the loops still refuse one that
    // is too old to be used.
    FirmwareState CheckAdapterFirmware(WorkerContext& thr, bool) override {
        thr.PostState(DeviceState::tCheckJrnFirmware, kAdapterFirmwareMissingText);
        return FirmwareState::fwActual;
    }
    FirmwareState CheckAndFlashLogger(WorkerContext& thr, const std::string&, bool,
                                      const std::string&) override {
        // The arguments are ignored. Posting tSkipQLTFirmware and returning fwActual tells the
        // caller the logger needs no flash.
        thr.PostState(DeviceState::tSkipQLTFirmware, kLoggerFirmwareMissingText);
        return FirmwareState::fwActual;
    }
};

class NoLoops final : public LoopOps {
  public:
    bool RunLoop(WorkerContext& thr, LoopType loop) override {
        // Every loop starts by taking back the link that switching loops
        // marked terminated; without that the report would be dropped.
        if (thr.Link()) thr.Link()->SetTerminated(false);
        // Only the three named loop types get a name; any other value reads as "requested".
        const char* name = loop == LoopType::ltOption     ? "option"
                           : loop == LoopType::ltHumLoop  ? "humidity test"
                           : loop == LoopType::ltBurnLoop ? "burn"
                                                          : "requested";
        thr.PostState(DeviceState::tError,
                      Format("The %s loop is not available in this version", name));
        // False tells the caller that this loop does not exist here.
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

void PostWholeMemoryRead(WorkerContext& thr, DateTime date) {
    // The date is written with the "ddddd" pattern of the date formatting code and posted as
    // tBigMessage, so the report stands out.
    thr.PostState(DeviceState::tBigMessage,
                  Format("The date %s was not found: reading the whole memory",
                         FormatDateTime("ddddd", date)));
}

}  // namespace vizmo
