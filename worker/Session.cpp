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
#include "base/TextFunctions.h"
#include "protocol/Answers.h"
#include "protocol/MeasuringMode.h"
#include "worker/SessionRules.h"
#include "worker/WorkerContext.h"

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

void WorkerContext::RunSessionLoop() {
    work_.fOldSerial.clear();
    if (fLink) fLink->SetTerminated(false);
    work_.retries = 0;
    // The wait for the next logger opens a lost adapter again itself.
    const DeviceState entry = fDevState.load();
    if ((work_.fAdapterNumber.empty() && entry != DeviceState::tWaitForChangeSerial) ||
        entry == DeviceState::tTerminated)
        fDevState.store(DeviceState::tInit);

    for (;;) {
        BeginPass(LoopType::ltLoop);
        const DeviceState step = fDevState.load();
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
                PostState(DeviceState::tFinal, "Esc ... quit reading !");
                Pause(pacing_.escapeEnd);
            }
            if (fLink) fLink->SetTerminated(true);
            if (!work_.fInfo.serial.empty()) work_.fLastSerial = work_.fInfo.serial;
            fDevState.store(DeviceState::tWaitForChangeSerial);
            return;
        }
    }
}

bool WorkerContext::SessionMustEnd() const {
    const DeviceState state = fDevState.load();
    // The loop type, not only the state the window writes beside it: a step
    // running at that moment stores its own next state over the window's,
    // and a session that never gets to its end (reading switched off) would
    // then go on under another tab for good.
    return terminated_.load() || state == DeviceState::tError ||
           state == DeviceState::tTerminated || LinkTerminated() || fRestartLoop.load() ||
           fLoopType.load() != LoopType::ltLoop;
}

bool WorkerContext::SessionStep(DeviceState step) {
    switch (step) {
        case DeviceState::tInit:
            PostState(DeviceState::tInit);
            fDevState.store(DeviceState::tStart);
            break;
        case DeviceState::tStart:
            StepStart();
            break;
        case DeviceState::tWaitforAdapter:
            if (StartAdapter() <= 0)
                Pause(pacing_.waitForAdapter);
            else
                fDevState.store(DeviceState::tCheckJrnFirmware);
            break;
        case DeviceState::tCheckJrnFirmware:
            StepCheckAdapterFirmware();
            break;
        case DeviceState::tFirmwareJrnError:
            PostState(DeviceState::tFirmwareJrnError);
            Pause(pacing_.idlePass);
            break;
        case DeviceState::tHead:
            StepHead();
            break;
        case DeviceState::tSerial:
            return StepSerial();
        case DeviceState::t97Status:
            Step97Status();
            break;
        case DeviceState::tReadEepromFull:
            StepReadEepromFull();
            break;
        case DeviceState::tGetTime:
            StepGetTime();
            break;
        case DeviceState::TCompareTime:
            StepCompareTime();
            break;
        case DeviceState::tSetTime:
            StepSetTime();
            break;
        case DeviceState::tCheckQLTFirmware:
            StepCheckLoggerFirmware();
            break;
        case DeviceState::tInfo:
            StepInfo();
            break;
        case DeviceState::tInfoAD:
            StepInfoAD();
            break;
        case DeviceState::tMeteo:
            StepMeteo();
            break;
        case DeviceState::tSetMeteo:
            SetMode(LoopType::ltLoop);
            break;
        case DeviceState::tSetLed:
            SetLed(LoopType::ltLoop);
            break;
        case DeviceState::tSetWorkingZero:
            fDevState.store(DeviceState::tSeekToDate);
            if (Settings().WorkingZero) SetBookmark(true);
            break;
        case DeviceState::tSeekToDate:
            StepSeekToDate();
            break;
        case DeviceState::tReadData:
            StepReadData();
            break;
        case DeviceState::tFinal:
            StepFinal();
            break;
        case DeviceState::tEndThread:
            if (fLink) fLink->SetTerminated(false);
            fDevState.store(DeviceState::tHead);
            work_.fOldSerial.clear();
            fRestartLoop.store(false);
            break;
        case DeviceState::tWaitForChangeSerial:
            StepWaitForChangeSerial();
            break;
        case DeviceState::tTerminated:
            return true;
        default:
            // No step (tNBCommand among others): wait for the window to move
            // the loop, without spinning.
            Pause(pacing_.idlePass);
            break;
    }
    return false;
}

void WorkerContext::StepStart() {
    if (StartAdapter() <= 0) {
        PostState(DeviceState::tAdapterError);
        ++work_.retries;
        fDevState.store(DeviceState::tWaitforAdapter);
    } else {
        PostMessage(Format("Adapter number: %s, %s", work_.fAdapterNumber, work_.fAdapterVersion));
        PostState(DeviceState::tAdapterOK);
        work_.retries = 0;
        fDevState.store(DeviceState::tCheckJrnFirmware);
    }
    fRestartLoop.store(false);
}

void WorkerContext::StepCheckAdapterFirmware() {
    std::shared_ptr<FirmwareOps> ops;
    {
        std::lock_guard lock(configMutex_);
        ops = firmware_;
    }
    const bool force = Settings().ForceAdapterFw;
    const FirmwareState state = ops->CheckAdapterFirmware(*this, force);
    if (ops->Available()) work_.fFwState = state;
    ModifySettings([](WorkerSettings& s) { s.ForceAdapterFw = false; });

    DeviceState next = fDevState.load();
    switch (state) {
        case FirmwareState::fwNone:
            next = DeviceState::tInit;
            break;
        case FirmwareState::fwFileNotExists:
            PostState(DeviceState::tFirmwareJRNDoesntExists, "JRN firmware doesnt exists");
            next = DeviceState::tHead;
            break;
        case FirmwareState::fwActual:
            next = DeviceState::tHead;
            if (work_.fAdapterHw == kAdapterHardware && work_.fAdapterFW < kAdapterFirmwareUsable) {
                PostState(DeviceState::tJrn24Error);
                next = DeviceState::tStart;
            }
            break;
        case FirmwareState::fwFlashedOK:
            PostState(DeviceState::tCheckJrnFirmware, "JRN flashed OK");
            next = DeviceState::tStart;
            break;
        case FirmwareState::fwFlashError:
            PostState(DeviceState::tCheckJrnFirmware, "JRN flash error");
            next = DeviceState::tStart;
            break;
        default:
            break;
    }
    fDevState.store(next);
    if (next == DeviceState::tHead)
        PostState(DeviceState::tStart, "Contact QLT sensor with JRN adapter, please !");
}

void WorkerContext::StepHead() {
    ClearMessageHandler clear;
    {
        std::lock_guard lock(configMutex_);
        clear = fOnClearMessage;
    }
    if (clear) clear();
    Clear(work_.fLoggerHeader);
    std::string answer;
    if (SendCmdQuick(" ", answer)) {
        FirmwareInfo& header = work_.fLoggerHeader;
        ParseHeader(answer, header);
        if (header.DeviceType == LoggerKind::dUnknown) {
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
        fDevState.store(DeviceState::tSerial);
        return;
    }
    if (!fLink || !fLink->AdapterPresent()) fDevState.store(DeviceState::tStart);
    Pause(pacing_.identityRetry);
}

bool WorkerContext::StepSerial() {
    FirmwareInfo& header = work_.fLoggerHeader;
    if (Trim(header.Serial).empty()) {
        std::string answer;
        if (!SendCmdRetry("#", answer)) return false;
        const std::string serial = Trim(SerialFromReply(answer));
        if (serial.empty()) return false;
        if (!IsSerialText(serial)) {
            CountUnreadable();
            PostMessage(SerialErrorText(EscapeUnprintable(serial)));
            return true;  // RunSessionLoop returns and resumes here
        }
        header.Serial = serial;
    }
    work_.fInfo.serial = header.Serial;
    PostMessage("");
    if (Settings().DeadDevMode) {
        fDevState.store(DeviceState::tReadData);
        return false;
    }
    fDevState.store(DeviceState::tGetTime);
    PostState(DeviceState::tHead);
    work_.fInfo.Is97 = false;
    if (header.Serial.rfind("97", 0) == 0) {
        work_.fInfo.Is97 = true;
        fDevState.store(DeviceState::t97Status);
    }
    return false;
}

void WorkerContext::Step97Status() {
    std::string answer;
    if (!SendCmd("97", answer)) return;
    if (answer.find("@.") != std::string::npos) {
        fDevState.store(DeviceState::tGetTime);
        return;
    }
    ParseStatus97(answer, work_.fInfo);
    // An impossible stop date reads as 0; a real one is a day of this
    // century (the status carries two-digit years).
    PostState(work_.fInfo.Stop97 > 0 ? DeviceState::t97StatusOK : DeviceState::t97StatusERROR);
    work_.pageCount = 0;
    fDevState.store(DeviceState::tReadEepromFull);
}

void WorkerContext::StepReadEepromFull() {
    std::string answer;
    if (!SendCmdRetry("/" + IntToStr(work_.pageCount), answer)) {
        if (++work_.retries > kPageReadRetries) fDevState.store(DeviceState::tStart);
        return;
    }
    const std::string page = TextAfter("=", answer);
    if (page.empty()) {
        fDevState.store(DeviceState::tGetTime);
        return;
    }
    ParsePage97(work_.pageCount, page, work_.fInfo.eeprom97.Mut());
    PostState(DeviceState::tReadEepromFull);
    if (++work_.pageCount > 3) {
        work_.pageCount = 1;
        fDevState.store(DeviceState::tGetTime);
    }
}

void WorkerContext::StepGetTime() {
    std::string answer;
    if (!SendCmd("C", answer)) return;
    if (StoreClock(answer)) {
        PostState(DeviceState::tHead);
        PostState(DeviceState::tGetTimeOK);
    }
    fDevState.store(DeviceState::TCompareTime);
}

void WorkerContext::StepCompareTime() {
    const DateTime computerTime = UtcNow();
    std::string answer;
    try {
        bool ok = false;
        try {
            ok = SendCmd("C", answer);
        } catch (const std::exception&) {
            ok = false;
        }
        if (!ok) {
            PostState(DeviceState::tTimeError, EscapeUnprintable(answer));
            fDevState.store(DeviceState::tGetTime);
            return;
        }
        const int32_t seconds =
            SecondsBetween(ClockRecordOf(computerTime), ParseDateTimeReply(answer, "="));
        if (seconds < 0 || seconds > 5) {
            // Out of range, also when days off or unreadable: never "Time is OK".
            PostState(DeviceState::tTestTimeError,
                      seconds < 0 ? std::string("Device time cannot be read")
                                  : Format("Device time differs by %d s", seconds));
            fDevState.store(DeviceState::tSetTime);
            Pause(pacing_.clockMismatch);
            return;
        }
        PostState(DeviceState::tTestTimeOK);
        fDevState.store(Settings().SetupTime ? DeviceState::tSetTime
                                             : DeviceState::tCheckQLTFirmware);
    } catch (const std::exception&) {
        PostState(DeviceState::tTimeError, Format("tCompareTime Error: tm1: %f tm2: %s",
                                                  computerTime, EscapeUnprintable(answer)));
        fDevState.store(DeviceState::tGetTime);
    }
}

void WorkerContext::StepSetTime() {
    if (Settings().SetupTime) {
        ClockReading reply;
        if (SetClock(reply)) {
            std::string answer;
            if (!SendCmd("C", answer)) return;  // set it again next pass
            if (StoreClock(answer)) {
                PostState(DeviceState::tHead);
                PostState(DeviceState::tSetTimeOK);
            } else {
                PostState(DeviceState::tSetTimeError);
            }
        } else {
            PostState(DeviceState::tSetTimeError);
        }
    }
    fDevState.store(DeviceState::tCheckQLTFirmware);
}

void WorkerContext::StepCheckLoggerFirmware() {
    std::string identity;
    if (!SendCmdRetry(" ", identity)) return;
    const WorkerSettings s = Settings();
    if (!s.FlashAdapter) {
        PostState(DeviceState::tSkipQLTFirmware);
        fDevState.store(DeviceState::tInfo);
        return;
    }
    const std::string& serial = work_.fInfo.serial;
    std::string file = s.LoggerFirmware;
    if (serial.rfind("93", 0) == 0)
        file = s.ThirdGenerationFirmware;
    else if (serial.rfind("97", 0) == 0 && s.F97)
        file = s.T97Firmware;
    if (!FileExistsHereOrInProgramFolder(file)) {
        PostState(DeviceState::tSkipQLTFirmware);
        fDevState.store(DeviceState::tInfo);
        return;
    }
    std::shared_ptr<FirmwareOps> ops;
    {
        std::lock_guard lock(configMutex_);
        ops = firmware_;
    }
    const FirmwareState state = ops->CheckAndFlashLogger(*this, identity, true, file);
    if (!ops->Available()) {
        fDevState.store(DeviceState::tInfo);
        return;
    }
    work_.fFwState = state;
    switch (state) {
        case FirmwareState::fwFileNotExists:
            fDevState.store(DeviceState::tError);
            break;
        case FirmwareState::fwActual: {
            fDevState.store(DeviceState::tInfo);
            const FirmwareInfo& h = work_.fLoggerHeader;
            if (h.Fw == 9) {
                PostState(DeviceState::tQLT9Type);
            } else if (h.Fw == 0 || (h.Fw == 1 && h.Sub < 30)) {
                PostState(DeviceState::tQLT96Error);
                fDevState.store(DeviceState::tStart);
            } else {
                PostState(DeviceState::tCheckQLTFirmware);
            }
            break;
        }
        case FirmwareState::fwFlashedOK:
        case FirmwareState::fwFlashError:
            fDevState.store(DeviceState::tStart);
            break;
        default:
            break;
    }
}

bool WorkerContext::ReadLiveValues(const std::string& answer, Measurement& info) const {
    const WorkerSettings s = Settings();
    info.TmpNan = s.TmpNan;
    info.HumNan = s.HumNan;
    info.MvcNan = s.MvcNan;
    return ParseValuesReply(TextAfter("=", answer), info);
}

void WorkerContext::StepInfo() {
    Measurement& info = work_.fInfo;
    std::string answer;
    if (SendCmdQuick("W", answer)) {
        Pause(pacing_.valuesSettle);
        if (answer != "@W.") return;
    }
    if (SendCmdRetry("Q", answer)) ReadLiveValues(answer, info);
    if (info.DeviceType == LoggerKind::dVizmo3 || info.DeviceType == LoggerKind::dVizmo4) {
        SendCmdRetry("L", answer);
        const bool lit = LedLitFromReply(answer);
        info.DiodeSet = lit ? 1 : 0;
        PostState(lit ? DeviceState::tLedOn : DeviceState::tLedOff);
    }
    PostState(DeviceState::tInfo);
    if (info.DeviceType == LoggerKind::dVizmo3 && MemoryTopFailed()) return;
    if (info.Is97) {
        // No scan for these loggers: what an earlier logger's scan or seek
        // found must not become this one's start.
        work_.fCapRec = MemoryCapacity{};
        fDevState.store(DeviceState::tSeekToDate);
        return;
    }
    std::shared_ptr<DownloadOps> ops;
    {
        std::lock_guard lock(configMutex_);
        ops = download_;
    }
    work_.fCapRec = ops->Download(*this, true);
    const MemoryCapacity& cap = work_.fCapRec;
    info.CapUsed = static_cast<uint8_t>(
        Round(static_cast<double>(cap.LastAddress) / WorkerState::MAXADDRESS * 100));
    info.CapBook = 0;
    info.iCount = static_cast<uint32_t>(cap.iCount);
    if (!(LinkTerminated() && terminated_.load())) info.Battery = BatteryEstimate(cap, Now());
    PostState(DeviceState::tInfo);
    fDevState.store(Settings().RepairMode ? DeviceState::tReadData : DeviceState::tInfoAD);
}

void WorkerContext::StepInfoAD() {
    const WorkerSettings s = Settings();
    Measurement& info = work_.fInfo;
    std::string answer;
    if (SendCmdRetry("H", answer) && answer.find('/') != std::string::npos) {
        int32_t value = 0;
        if (!TryDendroFromReply(answer, value)) {
            CountUnreadable();
            return;  // asked again next pass
        }
        ReplyParser& parser = work_.fParser;
        parser.SetShowMicro(s.ShowMicro);
        parser.SetMicroSlope(s.MicroSlope);
        parser.SetMicroInter(s.MicroInter);
        info.ADVal = parser.MicroConv(value);
    }
    if (info.DeviceType >= LoggerKind::dTempOnly) PostState(DeviceState::tInfoAD);
    if (!(info.DeviceType == LoggerKind::dAD && s.SetupAD)) fDevState.store(DeviceState::tMeteo);
}

void WorkerContext::StepMeteo() {
    std::string answer;
    if (!SendCmd("M", answer)) return;
    const ModeReply mode = ParseModeReply(answer);
    if (!mode.ok) PostState(DeviceState::tMeteo, EscapeUnprintable(mode.error));
    work_.fInfo.Mode = mode.code;
    work_.fInfo.Modes = ModeName(mode.code);
    PostState(DeviceState::tMeteo);
    fDevState.store(DeviceState::tSetMeteo);
}

void WorkerContext::StepSeekToDate() {
    const WorkerSettings s = Settings();
    if (s.ReadFromDate && s.ReadData) {
        std::shared_ptr<DownloadOps> ops;
        {
            std::lock_guard lock(configMutex_);
            ops = download_;
        }
        work_.fCapRec = ops->SeekToDate(*this, s.ReadDate);
        const MemoryCapacity& found = work_.fCapRec;
        if (found.Result && found.LastAddress > 0 && found.Addr >= found.LastAddress)
            PostState(
                DeviceState::tSeekToDate,
                Format("No data from %s on: the memory ends at Address=%s",
                       FormatDateTime("ddddd", s.ReadDate), IntToHex(uint64_t{found.Addr}, 6)));
        else if (found.Result)
            PostState(DeviceState::tSeekToDate, Format("Found date %s beginning on Address=%s",
                                                       FormatDateTime("c", found.FirstEvent),
                                                       IntToHex(uint64_t{found.Addr}, 6)));
    }
    fDevState.store(DeviceState::tReadData);
}

void WorkerContext::StepReadData() {
    if (!Settings().ReadData) {
        PostState(DeviceState::tReadData, "Reading from device is DISABLED");
        fDevState.store(DeviceState::tHead);
        return;
    }
    const std::string serial = Trim(work_.fInfo.serial);
    if (serial == work_.fOldSerial) {
        PostState(DeviceState::tReadSameDevice);
        fDevState.store(DeviceState::tHead);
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
        fDevState.store(DeviceState::tFinal);
        return;
    }
    // An earlier logger's file must not pass for this read's, nor its end
    // for this one's: a read that never gets to its end is no complete one.
    work_.fDataFile.clear();
    work_.lastRead = ReadOutcome{};
    // A read counts as cut until it has got to its end: one that throws
    // leaves the rest of the memory in the logger for its next visit.
    work_.cutReadSerial = serial;
    work_.cutLoggerAway = false;
    PostState(DeviceState::tStartReadData);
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
        PostState(DeviceState::tReadFailed, e.what());
        throw;
    } catch (...) {
        PostState(DeviceState::tReadFailed);
        throw;
    }
    work_.fOldSerial = serial;
    if (work_.lastRead.complete) work_.cutReadSerial.clear();
    PostState(work_.fDataFile.empty() ? DeviceState::tReadFailed : DeviceState::tReadOK);
    const DeviceState now = fDevState.load();
    if (now != DeviceState::tEndThread && now != DeviceState::tTerminated)
        fDevState.store(DeviceState::tFinal);
}

void WorkerContext::StepFinal() {
    // A logger whose handling got to its end starts afresh next time.
    work_.faultKey.clear();
    work_.faultRepeats = 0;
    Pause(pacing_.sessionEnd);
    if (fRestartLoop.load()) work_.fOldSerial.clear();
    fRestartLoop.store(true);
}

void WorkerContext::RecoverLostAdapter(DeviceState step) {
    if (SessionMustEnd()) return;
    // A handle opened before an unplug never works again, and the link only
    // restarts an adapter whose number it has never read, so a step that
    // stays on failure would otherwise poll the dead handle for good, with
    // no pause.
    if (step == DeviceState::tWaitForChangeSerial) {
        // The logger on it has been handled: open the adapter again here, so
        // that the same logger is not read a second time.
        if (StartAdapter() <= 0) Pause(pacing_.waitForAdapter);
        return;
    }
    PostState(DeviceState::tAdapterError);
    fDevState.store(DeviceState::tStart);
}

void WorkerContext::StepWaitForChangeSerial() {
    std::string answer;
    const bool cutReadWaiting =
        !work_.cutReadSerial.empty() && work_.cutReadSerial == work_.fLastSerial;
    if (cutReadWaiting) {
        // The logger whose read stopped short is read again once it has been
        // away (taken off, or the adapter pulled), so each serial poll is one
        // attempt, and one that goes unanswered says it is gone. While it
        // stays on, it is not read again and again.
        const bool heard = SendCmd("#", answer);
        PostBeat();
        if (!heard) {
            work_.cutLoggerAway = true;
            return;
        }
    } else if (!SendCmdRetry("#", answer)) {
        return;
    }
    const std::string raw = SerialFromReply(answer);
    if (!IsSerialText(raw)) {
        CountUnreadable();
        PostMessage(SerialErrorText(EscapeUnprintable(raw)));
        return;
    }
    Pause(pacing_.serialPoll);
    const std::string serial = Trim(raw);
    const bool cutReadBack = cutReadWaiting && work_.cutLoggerAway && serial == work_.cutReadSerial;
    if (serial != work_.fLastSerial || cutReadBack) {
        if (cutReadBack) work_.fOldSerial.clear();
        work_.fLoggerHeader.Serial = serial;
        fDevState.store(DeviceState::tHead);
        PostState(DeviceState::tWaitForChangeSerial);
    } else {
        PostState(DeviceState::tReadSameDevice);
    }
}

}  // namespace vizmo
