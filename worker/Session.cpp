// The session loop: adapter start, then, logger after logger, identity,
// clock, firmware, live values, settings and the memory read, until a
// different logger is attached.

#include <exception>
#include <filesystem>

#include "base/DatePattern.h"
#include "base/NumberFormat.h"
#include "base/Paths.h"
#include "base/Rounding.h"
#include "base/Strings.h"
#include "link/TextFunctions.h"
#include "worker/SessionRules.h"
#include "worker/Thr.h"
#include "worker/answers/Answers.h"
#include "worker/records/MeasuringMode.h"

namespace vizmo {

namespace {

constexpr uint8_t kAdapterHardware = 209;
constexpr uint8_t kAdapterFirmwareUsable = 37;
constexpr int kPageReadRetries = 6;

bool FileExistsHereOrInProgramFolder(const std::string& name) {
    if (name.empty()) return false;
    std::error_code ec;
    if (std::filesystem::exists(name, ec)) return true;
    try {
        return std::filesystem::exists(ProgramFolder() / name, ec);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void Thr::MLoop() {
    work_.fOldSerial.clear();
    if (fNip) fNip->SetTerminated(false);
    work_.retries = 0;
    // The wait for the next logger opens a lost adapter again itself.
    const TDevState entry = fDevState.load();
    if ((work_.fCisloAdapteru.empty() && entry != TDevState::tWaitForChangeSerial) ||
        entry == TDevState::tTerminated)
        fDevState.store(TDevState::tInit);

    for (;;) {
        BeginPass(TLoopType::ltLoop);
        const TDevState step = fDevState.load();
        StepObserver observer;
        {
            std::lock_guard lock(configMutex_);
            observer = stepObserver_;
        }
        if (observer) observer(step);
        adapterGone_ = false;
        if (SessionStep(step)) return;
        if (adapterGone_ && fDevState.load() == step) RecoverLostAdapter(step);
        if (SessionMustEnd()) {
            if (fRestartLoop.load()) {
                PostState(TDevState::tFinal, "Esc ... quit reading !");
                Pause(pacing_.escapeEnd);
            }
            if (fNip) fNip->SetTerminated(true);
            if (!work_.fInfo.serial.empty()) work_.fLastSerial = work_.fInfo.serial;
            fDevState.store(TDevState::tWaitForChangeSerial);
            return;
        }
    }
}

bool Thr::SessionMustEnd() const {
    const TDevState state = fDevState.load();
    return terminated_.load() || state == TDevState::tError || state == TDevState::tTerminated ||
           LinkTerminated() || fRestartLoop.load() || fLoopType.load() == TLoopType::ltFin;
}

bool Thr::SessionStep(TDevState step) {
    switch (step) {
        case TDevState::tInit:
            PostState(TDevState::tInit);
            fDevState.store(TDevState::tStart);
            break;
        case TDevState::tStart:
            StepStart();
            break;
        case TDevState::tWaitforAdapter:
            if (StartAdapter() <= 0)
                Pause(pacing_.waitForAdapter);
            else
                fDevState.store(TDevState::tCheckJrnFirmware);
            break;
        case TDevState::tCheckJrnFirmware:
            StepCheckJrnFirmware();
            break;
        case TDevState::tFirmwareJrnError:
            PostState(TDevState::tFirmwareJrnError);
            Pause(pacing_.idlePass);
            break;
        case TDevState::tHead:
            StepHead();
            break;
        case TDevState::tSerial:
            return StepSerial();
        case TDevState::t97Status:
            Step97Status();
            break;
        case TDevState::tReadEepromFull:
            StepReadEepromFull();
            break;
        case TDevState::tGetTime:
            StepGetTime();
            break;
        case TDevState::TCompareTime:
            StepCompareTime();
            break;
        case TDevState::tSetTime:
            StepSetTime();
            break;
        case TDevState::tCheckQLTFirmware:
            StepCheckQLTFirmware();
            break;
        case TDevState::tInfo:
            StepInfo();
            break;
        case TDevState::tInfoAD:
            StepInfoAD();
            break;
        case TDevState::tMeteo:
            StepMeteo();
            break;
        case TDevState::tSetMeteo:
            SetMode(TLoopType::ltLoop);
            break;
        case TDevState::tSetLed:
            SetLed(TLoopType::ltLoop);
            break;
        case TDevState::tSetWorkingZero:
            fDevState.store(TDevState::tSeekToDate);
            if (Settings().WorkingZero) SetBookmark(true);
            break;
        case TDevState::tSeekToDate:
            StepSeekToDate();
            break;
        case TDevState::tReadData:
            StepReadData();
            break;
        case TDevState::tFinal:
            StepFinal();
            break;
        case TDevState::tEndThread:
            if (fNip) fNip->SetTerminated(false);
            fDevState.store(TDevState::tHead);
            work_.fOldSerial.clear();
            fRestartLoop.store(false);
            break;
        case TDevState::tWaitForChangeSerial:
            StepWaitForChangeSerial();
            break;
        case TDevState::tTerminated:
            return true;
        default:
            // No step (tNBCommand among others): wait for the window to move
            // the loop, without spinning.
            Pause(pacing_.idlePass);
            break;
    }
    return false;
}

void Thr::StepStart() {
    if (StartAdapter() <= 0) {
        PostState(TDevState::tAdapterError);
        ++work_.retries;
        fDevState.store(TDevState::tWaitforAdapter);
    } else {
        PostMessage(Format("Adapter number: %s, %s", work_.fCisloAdapteru, work_.fAdapterVersion));
        PostState(TDevState::tAdapterOK);
        work_.retries = 0;
        fDevState.store(TDevState::tCheckJrnFirmware);
    }
    fRestartLoop.store(false);
}

void Thr::StepCheckJrnFirmware() {
    std::shared_ptr<FirmwareOps> ops;
    {
        std::lock_guard lock(configMutex_);
        ops = firmware_;
    }
    const bool force = Settings().ForceJRNFw;
    const TFirmwareState state = ops->CheckJRNFirmware(*this, force);
    if (ops->Available()) work_.fFwState = state;
    ModifySettings([](ThrSettings& s) { s.ForceJRNFw = false; });

    TDevState next = fDevState.load();
    switch (state) {
        case TFirmwareState::fwNone:
            next = TDevState::tInit;
            break;
        case TFirmwareState::fwFileNotExists:
            PostState(TDevState::tFirmwareJRNDoesntExists, "JRN firmware doesnt exists");
            next = TDevState::tHead;
            break;
        case TFirmwareState::fwActual:
            next = TDevState::tHead;
            if (work_.fAdapterHw == kAdapterHardware && work_.fAdapterFW < kAdapterFirmwareUsable) {
                PostState(TDevState::tJrn24Error);
                next = TDevState::tStart;
            }
            break;
        case TFirmwareState::fwFlashedOK:
            PostState(TDevState::tCheckJrnFirmware, "JRN flashed OK");
            next = TDevState::tStart;
            break;
        case TFirmwareState::fwFlashError:
            PostState(TDevState::tCheckJrnFirmware, "JRN flash error");
            next = TDevState::tStart;
            break;
        default:
            break;
    }
    fDevState.store(next);
    if (next == TDevState::tHead)
        PostState(TDevState::tStart, "Contact QLT sensor with JRN adapter, please !");
}

void Thr::StepHead() {
    TOnClearMessage clear;
    {
        std::lock_guard lock(configMutex_);
        clear = fOnClearMessage;
    }
    if (clear) clear();
    Clear(work_.fQltHeader);
    std::string answer;
    if (SendCmdQuick(" ", answer)) {
        RFirmware& header = work_.fQltHeader;
        ParseHeader(answer, header);
        if (header.DeviceType == TDeviceType::dUnknown) {
            // A logger with a bad contact or a flat battery can send bytes
            // that pass for an answer. What names no logger kind is not taken
            // for one, or its "memory" would be read: wait for a sensible
            // identity, saying so once.
            Clear(header);
            CountUnreadable();
            if (!work_.identityRefused)
                PostMessage("Not a logger's identity: " + EscapeUnprintable(answer));
            work_.identityRefused = true;
            Pause(pacing_.identityRetry);
            return;
        }
        work_.identityRefused = false;
        // A serial that is no number is asked for on its own, where it is
        // checked.
        if (!IsSerialText(Trim(header.Serial))) header.Serial.clear();
        CopyIdentity();
        fDevState.store(TDevState::tSerial);
        return;
    }
    if (!fNip || !fNip->AdapterPresent()) fDevState.store(TDevState::tStart);
    Pause(pacing_.identityRetry);
}

bool Thr::StepSerial() {
    RFirmware& header = work_.fQltHeader;
    if (Trim(header.Serial).empty()) {
        std::string answer;
        if (!SendCmdRetry("#", answer)) return false;
        const std::string serial = Trim(SerialFromReply(answer));
        if (serial.empty()) return false;
        if (!IsSerialText(serial)) {
            CountUnreadable();
            PostMessage(SerialErrorText(EscapeUnprintable(serial)));
            return true;  // MLoop returns and resumes here
        }
        header.Serial = serial;
    }
    work_.fInfo.serial = header.Serial;
    PostMessage("");
    if (Settings().DeadDevMode) {
        fDevState.store(TDevState::tReadData);
        return false;
    }
    fDevState.store(TDevState::tGetTime);
    PostState(TDevState::tHead);
    work_.fInfo.Is97 = false;
    if (header.Serial.rfind("97", 0) == 0) {
        work_.fInfo.Is97 = true;
        fDevState.store(TDevState::t97Status);
    }
    return false;
}

void Thr::Step97Status() {
    std::string answer;
    if (!SendCmd("97", answer)) return;
    if (answer.find("@.") != std::string::npos) {
        fDevState.store(TDevState::tGetTime);
        return;
    }
    ParseStatus97(answer, work_.fInfo);
    // An impossible stop date reads as 0; a real one is a day of this
    // century (the status carries two-digit years).
    PostState(work_.fInfo.Stop97 > 0 ? TDevState::t97StatusOK : TDevState::t97StatusERROR);
    work_.pageCount = 0;
    fDevState.store(TDevState::tReadEepromFull);
}

void Thr::StepReadEepromFull() {
    std::string answer;
    if (!SendCmdRetry("/" + IntToStr(work_.pageCount), answer)) {
        if (++work_.retries > kPageReadRetries) fDevState.store(TDevState::tStart);
        return;
    }
    const std::string page = TextAfter("=", answer);
    if (page.empty()) {
        fDevState.store(TDevState::tGetTime);
        return;
    }
    ParsePage97(work_.pageCount, page, work_.fInfo.eeprom97.Mut());
    PostState(TDevState::tReadEepromFull);
    if (++work_.pageCount > 3) {
        work_.pageCount = 1;
        fDevState.store(TDevState::tGetTime);
    }
}

void Thr::StepGetTime() {
    std::string answer;
    if (!SendCmd("C", answer)) return;
    if (StoreClock(answer)) {
        PostState(TDevState::tHead);
        PostState(TDevState::tGetTimeOK);
    }
    fDevState.store(TDevState::TCompareTime);
}

void Thr::StepCompareTime() {
    const TDateTime computerTime = UtcNow();
    std::string answer;
    try {
        bool ok = false;
        try {
            ok = SendCmd("C", answer);
        } catch (const std::exception&) {
            ok = false;
        }
        if (!ok) {
            PostState(TDevState::tTimeError, EscapeUnprintable(answer));
            fDevState.store(TDevState::tGetTime);
            return;
        }
        const int32_t seconds =
            SecondsBetween(ClockRecordOf(computerTime), ParseDateTimeReply(answer, "="));
        if (seconds < 0 || seconds > 5) {
            // Out of range, also when days off or unreadable: never "Time is OK".
            PostState(TDevState::tTestTimeError,
                      seconds < 0 ? std::string("Device time cannot be read")
                                  : Format("Device time differs by %d s", seconds));
            fDevState.store(TDevState::tSetTime);
            Pause(pacing_.clockMismatch);
            return;
        }
        PostState(TDevState::tTestTimeOK);
        fDevState.store(Settings().SetupTime ? TDevState::tSetTime : TDevState::tCheckQLTFirmware);
    } catch (const std::exception&) {
        PostState(TDevState::tTimeError, Format("tCompareTime Error: tm1: %f tm2: %s", computerTime,
                                                EscapeUnprintable(answer)));
        fDevState.store(TDevState::tGetTime);
    }
}

void Thr::StepSetTime() {
    if (Settings().SetupTime) {
        RDateTime reply;
        if (SetClock(reply)) {
            std::string answer;
            if (!SendCmd("C", answer)) return;  // set it again next pass
            if (StoreClock(answer)) {
                PostState(TDevState::tHead);
                PostState(TDevState::tSetTimeOK);
            } else {
                PostState(TDevState::tSetTimeError);
            }
        } else {
            PostState(TDevState::tSetTimeError);
        }
    }
    fDevState.store(TDevState::tCheckQLTFirmware);
}

void Thr::StepCheckQLTFirmware() {
    std::string identity;
    if (!SendCmdRetry(" ", identity)) return;
    const ThrSettings s = Settings();
    if (!s.FlashFirmware) {
        PostState(TDevState::tSkipQLTFirmware);
        fDevState.store(TDevState::tInfo);
        return;
    }
    const std::string& serial = work_.fInfo.serial;
    std::string file = s.QltFirmware;
    if (serial.rfind("93", 0) == 0)
        file = s.Qlt3Firmware;
    else if (serial.rfind("97", 0) == 0 && s.F97)
        file = s.T97Firmware;
    if (!FileExistsHereOrInProgramFolder(file)) {
        PostState(TDevState::tSkipQLTFirmware);
        fDevState.store(TDevState::tInfo);
        return;
    }
    std::shared_ptr<FirmwareOps> ops;
    {
        std::lock_guard lock(configMutex_);
        ops = firmware_;
    }
    const TFirmwareState state = ops->CheckAndFlashQlt(*this, identity, true, file);
    if (!ops->Available()) {
        fDevState.store(TDevState::tInfo);
        return;
    }
    work_.fFwState = state;
    switch (state) {
        case TFirmwareState::fwFileNotExists:
            fDevState.store(TDevState::tError);
            break;
        case TFirmwareState::fwActual: {
            fDevState.store(TDevState::tInfo);
            const RFirmware& h = work_.fQltHeader;
            if (h.Fw == 9) {
                PostState(TDevState::tQLT9Type);
            } else if (h.Fw == 0 || (h.Fw == 1 && h.Sub < 30)) {
                PostState(TDevState::tQLT96Error);
                fDevState.store(TDevState::tStart);
            } else {
                PostState(TDevState::tCheckQLTFirmware);
            }
            break;
        }
        case TFirmwareState::fwFlashedOK:
        case TFirmwareState::fwFlashError:
            fDevState.store(TDevState::tStart);
            break;
        default:
            break;
    }
}

bool Thr::ReadLiveValues(const std::string& answer, TMereni& info) const {
    const ThrSettings s = Settings();
    info.TmpNan = s.TmpNan;
    info.HumNan = s.HumNan;
    info.MvcNan = s.MvcNan;
    return ParseValuesReply(TextAfter("=", answer), info);
}

void Thr::StepInfo() {
    TMereni& info = work_.fInfo;
    std::string answer;
    if (SendCmdQuick("W", answer)) {
        Pause(pacing_.valuesSettle);
        if (answer != "@W.") return;
    }
    if (SendCmdRetry("Q", answer)) ReadLiveValues(answer, info);
    if (info.DeviceType == TDeviceType::dVizmo3 || info.DeviceType == TDeviceType::dVizmo4) {
        SendCmdRetry("L", answer);
        const bool lit = LedLitFromReply(answer);
        info.DiodeSet = lit ? 1 : 0;
        PostState(lit ? TDevState::tLedOn : TDevState::tLedOff);
    }
    PostState(TDevState::tInfo);
    if (info.DeviceType == TDeviceType::dVizmo3 && MemoryTopFailed()) return;
    if (info.Is97) {
        // No scan for these loggers: what an earlier logger's scan or seek
        // found must not become this one's start.
        work_.fCapRec = TCapRec{};
        fDevState.store(TDevState::tSeekToDate);
        return;
    }
    std::shared_ptr<DownloadOps> ops;
    {
        std::lock_guard lock(configMutex_);
        ops = download_;
    }
    work_.fCapRec = ops->Download(*this, true);
    const TCapRec& cap = work_.fCapRec;
    info.CapUsed = static_cast<uint8_t>(
        Round(static_cast<double>(cap.LastAddress) / ThrWork::MAXADDRESS * 100));
    info.CapBook = 0;
    info.iCount = static_cast<uint32_t>(cap.iCount);
    if (!(LinkTerminated() && terminated_.load())) info.Battery = BatteryEstimate(cap, Now());
    PostState(TDevState::tInfo);
    fDevState.store(Settings().RepairMode ? TDevState::tReadData : TDevState::tInfoAD);
}

void Thr::StepInfoAD() {
    const ThrSettings s = Settings();
    TMereni& info = work_.fInfo;
    std::string answer;
    if (SendCmdRetry("H", answer) && answer.find('/') != std::string::npos) {
        int32_t value = 0;
        if (!TryDendroFromReply(answer, value)) {
            CountUnreadable();
            return;  // asked again next pass
        }
        TSchrott& parser = work_.fParser;
        parser.SetShowMicro(s.ShowMicro);
        parser.SetMicroSlope(s.MicroSlope);
        parser.SetMicroInter(s.MicroInter);
        info.ADVal = parser.MicroConv(value);
    }
    if (info.DeviceType >= TDeviceType::dTempOnly) PostState(TDevState::tInfoAD);
    if (!(info.DeviceType == TDeviceType::dAD && s.SetupAD)) fDevState.store(TDevState::tMeteo);
}

void Thr::StepMeteo() {
    std::string answer;
    if (!SendCmd("M", answer)) return;
    const ModeReply mode = ParseModeReply(answer);
    if (!mode.ok) PostState(TDevState::tMeteo, EscapeUnprintable(mode.error));
    work_.fInfo.Mode = mode.code;
    work_.fInfo.Modes = ModeName(mode.code);
    PostState(TDevState::tMeteo);
    fDevState.store(TDevState::tSetMeteo);
}

void Thr::StepSeekToDate() {
    const ThrSettings s = Settings();
    if (s.ReadFromDate && s.ReadData) {
        std::shared_ptr<DownloadOps> ops;
        {
            std::lock_guard lock(configMutex_);
            ops = download_;
        }
        work_.fCapRec = ops->SeekToDate(*this, s.ReadDate);
        const TCapRec& found = work_.fCapRec;
        if (found.Result && found.LastAddress > 0 && found.Addr >= found.LastAddress)
            PostState(
                TDevState::tSeekToDate,
                Format("No data from %s on: the memory ends at Address=%s",
                       FormatDateTime("ddddd", s.ReadDate), IntToHex(uint64_t{found.Addr}, 6)));
        else if (found.Result)
            PostState(TDevState::tSeekToDate, Format("Found date %s beginning on Address=%s",
                                                     FormatDateTime("c", found.FirstEvent),
                                                     IntToHex(uint64_t{found.Addr}, 6)));
    }
    fDevState.store(TDevState::tReadData);
}

void Thr::StepReadData() {
    if (!Settings().ReadData) {
        PostState(TDevState::tReadData, "Reading from device is DISABLED");
        fDevState.store(TDevState::tHead);
        return;
    }
    const std::string serial = Trim(work_.fInfo.serial);
    if (serial == work_.fOldSerial) {
        PostState(TDevState::tReadSameDevice);
        fDevState.store(TDevState::tHead);
        return;
    }
    std::shared_ptr<DownloadOps> ops;
    {
        std::lock_guard lock(configMutex_);
        ops = download_;
    }
    if (!ops->Available()) {
        // Say so, and close this logger's handling without claiming a read.
        if (work_.fInfo.Is97)
            ops->Download97(*this, work_.fCapRec.Addr);
        else
            ops->Download(*this, false);
        work_.fOldSerial = serial;
        fDevState.store(TDevState::tFinal);
        return;
    }
    // An earlier logger's file must not pass for this read's.
    work_.fDataFile.clear();
    PostState(TDevState::tStartReadData);
    // The read is closed on every way out of it, an exception included, so
    // that whoever held things back for it gets them back. Only a download
    // that left a data file has read anything.
    try {
        // Only a seek that found its day gives the NB-IoT download a start.
        const uint32_t start97 = work_.fCapRec.Result ? work_.fCapRec.Addr : 0;
        if (work_.fInfo.Is97 && Settings().ReadFromDate && !work_.fCapRec.Result)
            PostWholeMemoryRead(*this, Settings().ReadDate);
        work_.fCapRec =
            work_.fInfo.Is97 ? ops->Download97(*this, start97) : ops->Download(*this, false);
    } catch (const std::exception& e) {
        PostState(TDevState::tReadFailed, e.what());
        throw;
    } catch (...) {
        PostState(TDevState::tReadFailed);
        throw;
    }
    work_.fOldSerial = serial;
    PostState(work_.fDataFile.empty() ? TDevState::tReadFailed : TDevState::tReadOK);
    const TDevState now = fDevState.load();
    if (now != TDevState::tEndThread && now != TDevState::tTerminated)
        fDevState.store(TDevState::tFinal);
}

void Thr::StepFinal() {
    // A logger whose handling got to its end starts afresh next time.
    work_.faultKey.clear();
    work_.faultRepeats = 0;
    Pause(pacing_.sessionEnd);
    if (fRestartLoop.load()) work_.fOldSerial.clear();
    fRestartLoop.store(true);
}

void Thr::RecoverLostAdapter(TDevState step) {
    if (SessionMustEnd()) return;
    // A handle opened before an unplug never works again, and the link only
    // restarts an adapter whose number it has never read, so a step that
    // stays on failure would otherwise poll the dead handle for good, with
    // no pause.
    if (step == TDevState::tWaitForChangeSerial) {
        // The logger on it has been handled: open the adapter again here, so
        // that the same logger is not read a second time.
        if (StartAdapter() <= 0) Pause(pacing_.waitForAdapter);
        return;
    }
    PostState(TDevState::tAdapterError);
    fDevState.store(TDevState::tStart);
}

void Thr::StepWaitForChangeSerial() {
    std::string answer;
    if (!SendCmdRetry("#", answer)) return;
    const std::string raw = SerialFromReply(answer);
    if (!IsSerialText(raw)) {
        CountUnreadable();
        PostMessage(SerialErrorText(EscapeUnprintable(raw)));
        return;
    }
    Pause(pacing_.serialPoll);
    const std::string serial = Trim(raw);
    if (serial != work_.fLastSerial) {
        work_.fQltHeader.Serial = serial;
        fDevState.store(TDevState::tHead);
        PostState(TDevState::tWaitForChangeSerial);
    } else {
        PostState(TDevState::tReadSameDevice);
    }
}

}  // namespace vizmo
