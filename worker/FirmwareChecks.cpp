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

// False for an empty name and for anything that is not a regular file, such as a folder; the
// error_code overload keeps a file-system error from throwing and simply counts as absent.
bool FileExists(const std::string& name) {
    std::error_code ec;
    return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

// The link reports its texts, progress and heartbeat through the worker while
// it flashes.
void InstallCallbacks(WorkerContext& thr, AdapterLink& link,
                      std::shared_ptr<std::vector<std::string>> heard = nullptr) {
    // Each handler captures `thr` by reference, so the worker context must outlive the link's
    // handlers. `heard` is captured as a shared_ptr copy, which keeps the vector alive for as long
    // as the message handler is installed.
    link.SetOnProgress([&thr](int position) { thr.PostProgress(position); });
    link.SetOnMsg([&thr, heard](const std::string& message) {
        if (heard && !message.empty()) heard->push_back(message);
        thr.PostMessage(message);
    });
    link.SetOnHeart([&thr] { thr.PostBeat(); });
}

// While a logger flash runs, the link's texts are kept too: a failed flash
// is told in them. Only while it runs, or they would pile up for as long as
// the link lives.
class FlashTexts {
  public:
    // Installs handlers that also record every non-empty text into `heard_`, on top of posting it
    // through the worker.
    FlashTexts(WorkerContext& thr, AdapterLink& link)
        : thr_(thr), link_(link), heard_(std::make_shared<std::vector<std::string>>()) {
        InstallCallbacks(thr, link, heard_);
    }
    // Reinstalls the plain handlers, which drops the link's copy of `heard_`. Because this runs in
    // the destructor, it also happens when a flash throws.
    ~FlashTexts() { InstallCallbacks(thr_, link_); }
    FlashTexts(const FlashTexts&) = delete;
    FlashTexts& operator=(const FlashTexts&) = delete;

    void Add(const std::string& text) { heard_->push_back(text); }

    // The failed `result`, told by what was said, or by the worker's own
    // text when nothing was.
    FlashResult Failed(FlashResult result) const {
        // Joins what was heard with "; ", so {"Timeout", "Flash QLT error"} gives "Timeout; Flash
        // QLT error". Any text the link's result carried is replaced.
        result.text.clear();
        for (const std::string& t : *heard_) result.text += (result.text.empty() ? "" : "; ") + t;
        if (result.text.empty()) result.text = "Flash QLT error";
        return result;
    }

  private:
    WorkerContext& thr_;
    AdapterLink& link_;
    std::shared_ptr<std::vector<std::string>> heard_;
};

// Keeps only the low byte, so 209 gives two hexadecimal digits and -1 gives the digits of 255.
std::string Hex2(int value) {
    return IntToHex(static_cast<uint64_t>(value & 0xFF), 2);
}

// A firmware the logger's own boot loader cannot keep: such loggers take
// whatever file they are given.
bool MustBeReflashed(const FirmwareInfo& logger) {
    // Only the exact version 1.89 qualifies; any other minor of major 1 does not.
    return logger.Fw == 1 && logger.Sub == 89;
}

}  // namespace

// Worked through: 2.45 -> 2.56 differs by 11 > 9, so true. 2.45 -> 2.47 differs by 2 and 47 % 10
// is 7, so false. 1.50 -> 2.10 stops at the first test because 50 >= 10. The major only has to be
// no lower, so a higher major is still refused when its minor is not above the logger's.
bool IsNewerFirmware(const FirmwareInfo& file, const FirmwareInfo& logger) {
    if (file.Fw < logger.Fw || logger.Sub >= file.Sub) return false;
    if (file.Sub - logger.Sub > 9) return true;
    // Minor versions ending in 0 are releases; the others are only taken when
    // they are far enough ahead.
    return file.Sub % 10 == 0;
}

// The lookup order is: absolute as given, then the program folder, then the working folder. When
// neither exists, the program-folder name comes back, so a later "doesn't exist" error names that
// path.
std::string ResolveFirmwareFile(const std::string& name, const std::string& programFolder) {
    if (name.empty()) return name;
    const std::filesystem::path given(name);
    if (given.is_absolute()) return name;
    const std::string inFolder = (std::filesystem::path(programFolder) / given).string();
    if (FileExists(inFolder)) return inFolder;
    if (FileExists(name)) return name;
    return inFolder;
}

// A file with no lines yields a header with only FirmwareFile set, and every version field keeps
// its default.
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

// Each early return leaves `newest` at -1 with a `problem`, so callers can test either field. The
// checks run in order: phrase, read, decrypt, per-record scan.
AdapterContainerCheck InspectAdapterContainer(const std::string& file,
                                              const std::string& passPhrase, uint8_t hardware) {
    AdapterContainerCheck check;
    if (passPhrase.empty()) {
        check.problem = "no pass phrase for adapter firmware containers is set";
        return check;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes;
    // The whole file is read into memory before decryption. The check below catches a file that
    // could not be opened.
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
    // `newest` stays 0 when no version of this hardware writes anything. UpdateAdapterFirmware
    // turns that into NothingToWrite.
    for (const FirmwareVersion& v : scan.versions)
        if (v.hw == hardware && v.written > 0 && v.fw > check.newest) check.newest = v.fw;
    return check;
}

int NewestAdapterFirmware(WorkerContext& thr, const std::string& file, uint8_t hardware) {
    // Every kind of failure collapses to -1, so the caller cannot tell a missing link from a bad
    // container.
    if (!thr.Link() || !FileExists(file)) return -1;
    const AdapterContainerCheck check =
        InspectAdapterContainer(file, thr.Settings().FirmwarePassPhrase, hardware);
    return check.problem.empty() ? check.newest : -1;
}

FlashResult UpdateAdapterFirmware(WorkerContext& thr, bool force) {
    WorkerState& work = thr.Work();
    AdapterLink* link = thr.Link();
    if (!link || link->Terminated())
        return {FlashStep::VerifyFile, FlashReason::NoLink, "the link is stopped or gone"};
    const std::string container = work.fAdapterFirmware;
    // A missing container posts an empty message and the tJrn24Error state before returning, and
    // this happens without taking the firmware lock.
    if (!FileExists(container)) {
        thr.PostMessage("");
        thr.PostState(DeviceState::tJrn24Error);
        return {FlashStep::VerifyFile, FlashReason::NoFile,
                Format("no adapter firmware container %s", container)};
    }

    // The lock is taken before the container is inspected and is held until return, so the
    // inspection, the version read and the flash all run under it.
    std::lock_guard lock(AdapterFirmwareLock());
    const std::string passPhrase = thr.Settings().FirmwarePassPhrase;
    const AdapterContainerCheck offer =
        InspectAdapterContainer(container, passPhrase, kAdapterHardware);
    uint8_t hw = 0;
    uint8_t fw = 0;
    if (!link->ReadHwFw(hw, fw)) {
        thr.PostState(DeviceState::tJrnNoHwFwError, "No Hw/Fw in adapter");
        return {FlashStep::CheckVersion, FlashReason::NoAnswer, "No Hw/Fw in adapter"};
    }
    // The versions are stored even when the flash is then refused or found unnecessary.
    work.fAdapterHw = hw;
    work.fAdapterFW = fw;

    // Whatever cannot be flashed is said before anything reaches the adapter.
    // A forced flash that cannot be done is a failed one; otherwise the
    // adapter simply keeps what it has.
    FlashResult refusal{FlashStep::CheckVersion, FlashReason::Current, ""};
    // The hardware test comes first: an adapter of other hardware is refused as OtherHardware even
    // when the container is also unusable.
    if (hw != kAdapterHardware) {
        refusal.reason = FlashReason::OtherHardware;
        refusal.text =
            Format("the adapter's hardware $%s is not $%s", Hex2(hw), Hex2(kAdapterHardware));
    } else if (!offer.problem.empty()) {
        refusal.reason = FlashReason::FileUnusable;
        refusal.text = offer.problem;
    } else if (offer.newest <= 0) {
        refusal.reason = FlashReason::NothingToWrite;
        refusal.text = Format("%s holds no firmware for adapter hardware $%s", container,
                              Hex2(kAdapterHardware));
    }
    if (!refusal.text.empty()) {
        refusal.text = "Adapter firmware not checked: " + refusal.text;
        thr.PostMessage(refusal.text);
        return refusal;
    }

    const int newest = offer.newest;
    // Without `force`, an adapter at or above the container's newest is left alone. For example,
    // the adapter runs $26 and the container offers $25, which gives Current, with no message
    // posted.
    if (fw >= newest && !force)
        return {
            FlashStep::CheckVersion, FlashReason::Current,
            Format("the adapter runs $%s, the container's newest is $%s", Hex2(fw), Hex2(newest))};

    const std::string text = Format("Flashing new firmware [$%s][$%s] into adapter",
                                    Hex2(kAdapterHardware), Hex2(newest));
    thr.PostState(DeviceState::tBigMessage, "Flashing new firmware to JRN !");
    // Plain handlers are installed here, so progress and texts reach the window, but nothing is
    // collected for the result text.
    InstallCallbacks(thr, *link);
    FlashResult result = link->FlashAdapterFile(container, passPhrase, kAdapterHardware,
                                                static_cast<uint8_t>(newest), true);
    // A successful flash is checked again by reading the versions back. Both failure branches
    // overwrite the link's result, so the checks below see ReadBack.
    if (result.Flashed()) {
        // The commit is only believed when the adapter then runs that version.
        if (!link->ReadHwFw(hw, fw)) {
            result = {FlashStep::ReadBack, FlashReason::NoAnswer,
                      "the adapter told no versions after the commit"};
        } else if (fw != newest) {
            result = {
                FlashStep::ReadBack, FlashReason::WrongVersion,
                Format("the adapter runs $%s after the commit, not $%s", Hex2(fw), Hex2(newest))};
        } else {
            result = {FlashStep::ReadBack, FlashReason::Flashed, "Flashing went OK"};
            work.fAdapterHw = hw;
            work.fAdapterFW = fw;
        }
    }
    // By this point Flashed() holds only if the read-back confirmed the new version.
    if (result.Flashed()) {
        thr.PostMessage("Flashing went OK");
        thr.PostState(DeviceState::tBigMessage, text);
        thr.PostState(DeviceState::tFlashJRNOK);
        return result;
    }
    thr.PostMessage("Flash JRN error");
    thr.PostState(DeviceState::tBigMessage, text);
    return result;
}

FirmwareState FirmwareStateOf(const FlashResult& result, bool forced) {
    switch (result.reason) {
        case FlashReason::Flashed:
            return FirmwareState::fwFlashedOK;
        case FlashReason::Current:
            return FirmwareState::fwActual;
        case FlashReason::NoLink:
            return FirmwareState::fwNone;
        case FlashReason::NoFile:
            return FirmwareState::fwFileNotExists;
        default:
            break;
    }
    // A CheckVersion result that reached here is either a missing answer (fwNone) or a refusal
    // such as OtherHardware, FileUnusable or NothingToWrite.
    if (result.step == FlashStep::CheckVersion) {
        if (result.reason == FlashReason::NoAnswer) return FirmwareState::fwNone;
        // Refused before anything reached the device.
        return forced ? FirmwareState::fwFlashError : FirmwareState::fwActual;
    }
    // Any failure at a later step, from the boot loader through ReadBack, counts as a failed
    // flash.
    return FirmwareState::fwFlashError;
}

FirmwareState CheckAdapterFirmware(WorkerContext& thr, bool force) {
    return FirmwareStateOf(UpdateAdapterFirmware(thr, force), force);
}

FlashResult UpdateLoggerFirmware(WorkerContext& thr, const std::string& identityAnswer, bool flash,
                                 const std::string& file) {
    WorkerState& work = thr.Work();
    // Reset first, so an early return or a throw below leaves fwNone behind.
    work.fFwState = FirmwareState::fwNone;
    AdapterLink* link = thr.Link();
    if (!link || link->Terminated())
        return {FlashStep::VerifyFile, FlashReason::NoLink, "Flash QLT error"};

    // Reading the header throws FirmwareFileError for a missing file before the identity answer is
    // even parsed.
    const FirmwareInfo fileHeader =
        ReadFirmwareFileHeader(ResolveFirmwareFile(file, work.fProgramFolderName));
    // From here until return, every text the link sends is kept, so a failed flash can be
    // described by them.
    FlashTexts texts(thr, *link);
    ParseHeader(identityAnswer, work.fLoggerHeader);
    const FirmwareInfo& logger = work.fLoggerHeader;
    const WorkerSettings settings = thr.Settings();

    bool newer = IsNewerFirmware(fileHeader, logger);
    // ForceLoggerFw accepts any higher minor of the same major, for example 2.45 -> 2.47, which
    // IsNewerFirmware alone refuses.
    if (settings.ForceLoggerFw && fileHeader.Fw == logger.Fw && logger.Sub < fileHeader.Sub)
        newer = true;
    // Besides being newer, the file needs the FlashAdapter setting on and a major other than 9.
    bool go = newer && settings.FlashAdapter && fileHeader.Fw != 9;
    // This overrides the settings and the version test, but `flash` must still be on.
    if (MustBeReflashed(logger)) go = true;
    if (!(go && flash))
        return {FlashStep::CheckVersion, FlashReason::Current,
                Format("the logger keeps %d.%d", static_cast<int>(logger.Fw),
                       static_cast<int>(logger.Sub))};

    // The versions the logger ran before are recorded before anything is flashed.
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
    FlashResult result = link->FlashLoggerFile(path);
    if (result.Flashed()) {
        info.fw = fileHeader.Fw;
        info.sub = fileHeader.Sub;
        result.text = "Flashing went OK";
        thr.PostMessage(result.text);
    } else {
        // Without this the loops would go on as if nothing had happened.
        thr.PostMessage("Flash QLT error");
        texts.Add("Flash QLT error");
        result = texts.Failed(result);
    }
    // The force switch is cleared after any flash attempt, whether it succeeded or failed, but not
    // on the early "keeps" return above.
    thr.ModifySettings([](WorkerSettings& s) { s.ForceLoggerFw = false; });
    // The file's header is stored as the applicable firmware whatever the outcome of the flash.
    info.ApplicableFirmware.Hw = fileHeader.Hw;
    info.ApplicableFirmware.Fw = fileHeader.Fw;
    info.ApplicableFirmware.Sub = fileHeader.Sub;
    info.ApplicableFirmware.Note = fileHeader.Note;
    info.ApplicableFirmware.Result = fileHeader.Result;
    info.ApplicableFirmware.FirmwareFile = fileHeader.FirmwareFile;
    return result;
}

FirmwareState CheckAndFlashLogger(WorkerContext& thr, const std::string& identityAnswer, bool flash,
                                  const std::string& file) {
    // `forced` is false here, so any CheckVersion refusal maps to fwActual.
    return FirmwareStateOf(UpdateLoggerFirmware(thr, identityAnswer, flash, file), false);
}

bool DoCheckLoggerFirmware(WorkerContext& thr) {
    std::string first;
    std::string second;
    // Two identity reads are made and only the second answer is checked. If either read fails,
    // false comes back and fFwState is left unchanged.
    if (!thr.SendCmdRetry(" ", first) || !thr.SendCmdRetry(" ", second)) return false;
    WorkerState& work = thr.Work();
    work.fFwState = CheckAndFlashLogger(thr, second, true, thr.Settings().LoggerFirmware);
    thr.PostMessage("");
    return work.fFwState == FirmwareState::fwActual || work.fFwState == FirmwareState::fwFlashedOK;
}

// The path is resolved and checked before FlashTexts is built, so a throw leaves the link's
// handlers as they were.
FlashResult FlashLoggerFile(WorkerContext& thr, const std::string& file) {
    AdapterLink* link = thr.Link();
    if (!link) return {FlashStep::VerifyFile, FlashReason::NoLink, "Flash QLT error"};
    const std::string path = ResolveFirmwareFile(file, thr.Work().fProgramFolderName);
    if (!FileExists(path))
        throw FirmwareFileError(Format("File from folder %s doesnt exist", path));
    FlashTexts texts(thr, *link);
    const FlashResult result = link->FlashLoggerFile(path);
    return result.Flashed() ? result : texts.Failed(result);
}

bool FlashLoggerFirmware(WorkerContext& thr, const std::string& file) {
    return FlashLoggerFile(thr, file).Flashed();
}

namespace {

// Forwards to the free functions above, and always reports itself as available.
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

// Each call makes a new instance. These hold no state, so separate instances behave alike.
std::shared_ptr<FirmwareOps> WorkerFirmwareOps() {
    return std::make_shared<WorkerFirmware>();
}

}  // namespace vizmo
