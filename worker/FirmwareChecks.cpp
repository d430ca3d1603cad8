// The adapter and logger firmware checks of the worker's loops.

#include "worker/FirmwareChecks.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "base/NumberFormat.h"
#include "base/Strings.h"
#include "link/FirmwareContainer.h"
#include "link/LoggerFirmwareFile.h"
#include "protocol/Header.h"
#include "worker/WorkerContext.h"

namespace vizmo {

namespace {

bool FileExists(const std::string& name) {
    std::error_code ec;
    return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

// The link reports its texts, progress and heartbeat through the worker while
// it flashes.
void InstallCallbacks(WorkerContext& thr, AdapterLink& link) {
    link.SetOnProgress([&thr](int position) { thr.PostProgress(position); });
    link.SetOnMsg([&thr](const std::string& message) { thr.PostMessage(message); });
    link.SetOnHeart([&thr] { thr.PostBeat(); });
}

std::string Hex2(int value) {
    return IntToHex(static_cast<uint64_t>(value & 0xFF), 2);
}

// A firmware the logger's own boot loader cannot keep: such loggers take
// whatever file they are given.
bool MustBeReflashed(const FirmwareInfo& logger) {
    return logger.Fw == 1 && logger.Sub == 89;
}

}  // namespace

bool IsNewerFirmware(const FirmwareInfo& file, const FirmwareInfo& logger) {
    if (file.Fw < logger.Fw || logger.Sub >= file.Sub) return false;
    if (file.Sub - logger.Sub > 9) return true;
    // Minor versions ending in 0 are releases; the others are only taken when
    // they are far enough ahead.
    return file.Sub % 10 == 0;
}

std::string ResolveFirmwareFile(const std::string& name, const std::string& programFolder) {
    if (name.empty()) return name;
    const std::filesystem::path given(name);
    if (given.is_absolute()) return name;
    const std::string inFolder = (std::filesystem::path(programFolder) / given).string();
    if (FileExists(inFolder)) return inFolder;
    if (FileExists(name)) return name;
    return inFolder;
}

FirmwareInfo ReadFirmwareFileHeader(const std::string& file) {
    if (!FileExists(file)) throw FirmwareFileError(Format("File path: %s doesnt exists", file));
    FirmwareInfo header;
    header.FirmwareFile = file;
    const std::vector<std::string> lines = LoadTextLines(file);
    if (lines.empty()) return header;
    const LoggerFirmwareHeader line = ReadLoggerFirmwareHeader(lines.front());
    header.Hw = line.hw;
    header.Fw = line.fw;
    header.Sub = line.sub;
    header.Note = line.note;
    header.Result = line.valid;
    return header;
}

AdapterContainerCheck InspectAdapterContainer(const std::string& file,
                                              const std::string& passPhrase, uint8_t hardware) {
    AdapterContainerCheck check;
    if (passPhrase.empty()) {
        check.problem = "no pass phrase for adapter firmware containers is set";
        return check;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || in.bad()) {
        check.problem = Format("%s cannot be read", file);
        return check;
    }
    std::vector<uint8_t> plain;
    if (!DecryptContainer(bytes, passPhrase, plain)) {
        check.problem = Format("%s cannot be read as a firmware container", file);
        return check;
    }
    const PayloadScan scan = ScanPayload(plain);
    if (!scan.complete) {
        check.problem = Format(
            "%s cannot be verified: record %d %s (wrong pass phrase or damaged file)", file,
            static_cast<int>(scan.badRecord),
            scan.badStatus == RecordStatus::NotHex ? "is not hexadecimal" : "fails its check byte");
        return check;
    }
    // A version whose records all have address 0 writes nothing; offering it
    // would only make every flash of it fail.
    check.newest = 0;
    for (const FirmwareVersion& v : scan.versions)
        if (v.hw == hardware && v.written > 0 && v.fw > check.newest) check.newest = v.fw;
    return check;
}

int NewestAdapterFirmware(WorkerContext& thr, const std::string& file, uint8_t hardware) {
    if (!thr.Link() || !FileExists(file)) return -1;
    const AdapterContainerCheck check =
        InspectAdapterContainer(file, thr.Settings().FirmwarePassPhrase, hardware);
    return check.problem.empty() ? check.newest : -1;
}

FirmwareState CheckAdapterFirmware(WorkerContext& thr, bool force) {
    WorkerState& work = thr.Work();
    AdapterLink* link = thr.Link();
    if (!link || link->Terminated()) return FirmwareState::fwNone;
    const std::string container = work.fAdapterFirmware;
    if (!FileExists(container)) {
        thr.PostMessage("");
        thr.PostState(DeviceState::tJrn24Error);
        return FirmwareState::fwFileNotExists;
    }

    std::lock_guard lock(AdapterFirmwareLock());
    const std::string passPhrase = thr.Settings().FirmwarePassPhrase;
    const AdapterContainerCheck offer =
        InspectAdapterContainer(container, passPhrase, kAdapterHardware);
    uint8_t hw = 0;
    uint8_t fw = 0;
    if (!link->ReadHwFw(hw, fw)) {
        thr.PostState(DeviceState::tJrnNoHwFwError, "No Hw/Fw in adapter");
        return FirmwareState::fwNone;
    }
    work.fAdapterHw = hw;
    work.fAdapterFW = fw;

    // Whatever cannot be flashed is said before anything reaches the adapter.
    // A forced flash that cannot be done is a failed one; otherwise the
    // adapter simply keeps what it has.
    std::string refusal;
    if (hw != kAdapterHardware)
        refusal = Format("the adapter's hardware $%s is not $%s", Hex2(hw), Hex2(kAdapterHardware));
    else if (!offer.problem.empty())
        refusal = offer.problem;
    else if (offer.newest <= 0)
        refusal = Format("%s holds no firmware for adapter hardware $%s", container,
                         Hex2(kAdapterHardware));
    if (!refusal.empty()) {
        thr.PostMessage("Adapter firmware not checked: " + refusal);
        return force ? FirmwareState::fwFlashError : FirmwareState::fwActual;
    }

    const int newest = offer.newest;
    if (fw >= newest && !force) return FirmwareState::fwActual;

    const std::string text = Format("Flashing new firmware [$%s][$%s] into adapter",
                                    Hex2(kAdapterHardware), Hex2(newest));
    thr.PostState(DeviceState::tBigMessage, "Flashing new firmware to JRN !");
    InstallCallbacks(thr, *link);
    bool flashed = link->FirmwareExists(container, passPhrase, kAdapterHardware,
                                        static_cast<uint8_t>(newest), true);
    if (flashed) {
        // The commit is only believed when the adapter then runs that version.
        flashed = link->ReadHwFw(hw, fw) && fw == newest;
        if (flashed) {
            work.fAdapterHw = hw;
            work.fAdapterFW = fw;
        }
    }
    if (flashed) {
        thr.PostMessage("Flashing went OK");
        thr.PostState(DeviceState::tBigMessage, text);
        thr.PostState(DeviceState::tFlashJRNOK);
        return FirmwareState::fwFlashedOK;
    }
    thr.PostMessage("Flash JRN error");
    thr.PostState(DeviceState::tBigMessage, text);
    return FirmwareState::fwFlashError;
}

FirmwareState CheckAndFlashLogger(WorkerContext& thr, const std::string& identityAnswer, bool flash,
                                  const std::string& file) {
    WorkerState& work = thr.Work();
    work.fFwState = FirmwareState::fwNone;
    AdapterLink* link = thr.Link();
    if (!link || link->Terminated()) return FirmwareState::fwNone;

    const FirmwareInfo fileHeader =
        ReadFirmwareFileHeader(ResolveFirmwareFile(file, work.fProgramFolderName));
    InstallCallbacks(thr, *link);
    ParseHeader(identityAnswer, work.fLoggerHeader);
    const FirmwareInfo& logger = work.fLoggerHeader;
    const WorkerSettings settings = thr.Settings();

    bool newer = IsNewerFirmware(fileHeader, logger);
    if (settings.ForceLoggerFw && fileHeader.Fw == logger.Fw && logger.Sub < fileHeader.Sub)
        newer = true;
    bool go = newer && settings.FlashAdapter && fileHeader.Fw != 9;
    if (MustBeReflashed(logger)) go = true;
    if (!(go && flash)) return FirmwareState::fwActual;

    Measurement& info = work.fInfo;
    info.fw_bef = logger.Fw;
    info.sub_bef = logger.Sub;
    thr.PostMessage(Format("Flash (%s) from %d.%d -> %d.%d ", file, static_cast<int>(logger.Fw),
                           static_cast<int>(logger.Sub), static_cast<int>(fileHeader.Fw),
                           static_cast<int>(fileHeader.Sub)));
    thr.PostState(DeviceState::tStart);

    const std::string path = ResolveFirmwareFile(file, work.fProgramFolderName);
    if (!FileExists(path))
        throw FirmwareFileError(Format("File from folder %s doesn't exist", path));
    FirmwareState result = FirmwareState::fwFlashError;
    if (link->FlashLogger(path)) {
        info.fw = fileHeader.Fw;
        info.sub = fileHeader.Sub;
        result = FirmwareState::fwFlashedOK;
        thr.PostMessage("Flashing went OK");
    } else {
        // Without this the loops would go on as if nothing had happened.
        thr.PostMessage("Flash QLT error");
    }
    thr.ModifySettings([](WorkerSettings& s) { s.ForceLoggerFw = false; });
    info.ApplicableFirmware.Hw = fileHeader.Hw;
    info.ApplicableFirmware.Fw = fileHeader.Fw;
    info.ApplicableFirmware.Sub = fileHeader.Sub;
    info.ApplicableFirmware.Note = fileHeader.Note;
    info.ApplicableFirmware.Result = fileHeader.Result;
    info.ApplicableFirmware.FirmwareFile = fileHeader.FirmwareFile;
    return result;
}

bool DoCheckLoggerFirmware(WorkerContext& thr) {
    std::string first;
    std::string second;
    if (!thr.SendCmdRetry(" ", first) || !thr.SendCmdRetry(" ", second)) return false;
    WorkerState& work = thr.Work();
    work.fFwState = CheckAndFlashLogger(thr, second, true, thr.Settings().LoggerFirmware);
    thr.PostMessage("");
    return work.fFwState == FirmwareState::fwActual || work.fFwState == FirmwareState::fwFlashedOK;
}

bool FlashLoggerFirmware(WorkerContext& thr, const std::string& file) {
    AdapterLink* link = thr.Link();
    if (!link) return false;
    const std::string path = ResolveFirmwareFile(file, thr.Work().fProgramFolderName);
    if (!FileExists(path))
        throw FirmwareFileError(Format("File from folder %s doesnt exist", path));
    InstallCallbacks(thr, *link);
    return link->FlashLogger(path);
}

namespace {

class WorkerFirmware final : public FirmwareOps {
  public:
    bool Available() const override { return true; }
    FirmwareState CheckAdapterFirmware(WorkerContext& thr, bool force) override {
        return vizmo::CheckAdapterFirmware(thr, force);
    }
    FirmwareState CheckAndFlashLogger(WorkerContext& thr, const std::string& identityAnswer,
                                      bool flash, const std::string& file) override {
        return vizmo::CheckAndFlashLogger(thr, identityAnswer, flash, file);
    }
};

}  // namespace

std::shared_ptr<FirmwareOps> WorkerFirmwareOps() {
    return std::make_shared<WorkerFirmware>();
}

}  // namespace vizmo
