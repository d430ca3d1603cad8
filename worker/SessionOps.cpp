// Adapter start and the single-logger operations that the session loop and
// the option and burn loops share.

#include <exception>

#include "base/DatePattern.h"
#include "base/NumberFormat.h"
#include "base/Strings.h"
#include "link/Tick.h"
#include "protocol/Answers.h"
#include "protocol/MeasuringMode.h"
#include "worker/SessionRules.h"
#include "worker/WorkerContext.h"

namespace vizmo {

namespace {

// Hardware revisions (FirmwareInfo::Hw) below this value make CopyIdentity turn on safe mode.
constexpr uint8_t kHardwareNeedsSafeMode = 50;

}  // namespace

// Returns -2 when there is no link or the communication does not start, -1 when the link sees no
// hub, -3 when restarting throws, otherwise 1 if the adapter gave its hardware and firmware
// versions and 0 if not; the adapter number is cleared first, so every failure leaves it empty.
int WorkerContext::StartAdapter() {
    work_.fAdapterNumber.clear();
    if (!fLink) {
        OnError("Cannot start communication");
        PostState(DeviceState::tJrn24Error, "Cannot start JRN");
        return -2;
    }
    if (fLink->HubCount() <= 0) {
        OnError("Adapter not found");
        return -1;
    }
    try {
        // Closing first, with a short pause, makes each start begin from a closed communication.
        fLink->CloseCommunication();
        SleepMs(5);
        if (!fLink->StartCommunication()) {
            OnError("Cannot start communication");
            PostState(DeviceState::tJrn24Error, "Cannot start JRN");
            return -2;
        }
    } catch (const std::exception&) {
        return -3;
    }
    work_.fAdapterNumber = fLink->AdapterNumber();
    // An empty number leaves adapterGone_ as it was.
    if (!work_.fAdapterNumber.empty()) adapterGone_ = false;
    work_.fInfo.Adapter = work_.fAdapterNumber;
    uint8_t hw = 0;
    uint8_t fw = 0;
    const bool known = fLink->ReadHwFw(hw, fw);
    // Written even when the versions are unknown, then showing the zeros hw and fw start with:
    // HW=$00, FW=$00.
    work_.fAdapterVersion =
        Format("HW=$%s, FW=$%s", IntToHex(uint64_t{hw}, 2), IntToHex(uint64_t{fw}, 2));
    if (known) {
        // Kept for the adapter checks of the loops, which need them even
        // when no firmware check has run.
        work_.fAdapterHw = hw;
        work_.fAdapterFW = fw;
    }
    return known ? 1 : 0;
}

// Copies the header that ParseHeader filled into the info record; a serial that is blank after
// trimming leaves the previous serial in place in both records.
void WorkerContext::CopyIdentity() {
    const FirmwareInfo& h = work_.fLoggerHeader;
    Measurement& info = work_.fInfo;
    const std::string serial = Trim(h.Serial);
    if (!serial.empty()) {
        info.serial = serial;
        work_.fMeasurement.serial = serial;
    }
    info.fw = h.Fw;
    info.hw = h.Hw;
    info.sub = h.Sub;
    info.configWord = h.ConfigWord;
    info.blocked = h.Blocked;
    info.DeviceName = h.DeviceName;
    info.DeviceType = h.DeviceType;
    // Old hardware cannot be trusted with the fast read; this stays on for
    // every later logger.
    if (h.Hw < kHardwareNeedsSafeMode) SetSafeMode(true);
}

// Parses a "C" answer; a reply that forms no date-time gives false and leaves the device time and
// the info record untouched.
bool WorkerContext::StoreClock(const std::string& answer) {
    const ClockReading reply = ParseDateTimeReply(answer, "=");
    DateTime when = 0;
    if (!TryDateTimeOfReply(reply, when)) return false;
    Measurement& info = work_.fInfo;
    work_.fDeviceTime = when;
    info.year = reply.year;
    info.month = static_cast<uint8_t>(reply.month);
    info.day = static_cast<uint8_t>(reply.day);
    info.hh = static_cast<uint8_t>(reply.hh);
    info.mm = static_cast<uint8_t>(reply.mm);
    info.ss = static_cast<uint8_t>(reply.ss);
    info.dateTime = when;
    // The zone comes in quarter hours, so 8 gives 2 hours; the integer division drops any part
    // hour, and -6 gives -1.
    info.gtm = reply.timezone / 4;
    return true;
}

bool WorkerContext::ReadIdentity() {
    // The handler is copied under configMutex_ and called after the lock is released, so it never
    // runs while holding the lock.
    ClearMessageHandler clear;
    {
        std::lock_guard lock(configMutex_);
        clear = fOnClearMessage;
    }
    if (clear) clear();
    // Cleared before asking, so a silent logger leaves no identity from the previous one behind.
    Clear(work_.fLoggerHeader);
    std::string answer;
    if (!SendCmdQuick(" ", answer)) {
        // Only a missing adapter sends the state back to tStart; a silent logger with the adapter
        // present keeps the state, and either way the pause spaces out the next attempt.
        if (!fLink || !fLink->AdapterPresent()) {
            PostState(DeviceState::tAdapterError);
            fDevState.store(DeviceState::tStart);
        }
        Pause(pacing_.singleIdentityRetry);
        return false;
    }
    ParseHeader(answer, work_.fLoggerHeader);
    CopyIdentity();
    fDevState.store(DeviceState::tSerial);
    return true;
}

bool WorkerContext::ReadSerial() {
    std::string answer;
    if (!SendCmdRetry("#", answer)) return false;
    const std::string serial = SerialFromReply(answer);
    if (!IsSerialText(serial)) {
        PostMessage(SerialErrorText(EscapeUnprintable(serial)));
        return false;
    }
    work_.fLoggerHeader.Serial = serial;
    work_.fInfo.serial = serial;
    // In DeadDevMode the loop goes straight to reading data and no tSerial report is posted.
    if (Settings().DeadDevMode) {
        fDevState.store(DeviceState::tReadData);
    } else {
        // Reset for each serial so the previous logger's flag cannot carry over; rfind at position
        // 0 tests for the prefix "97", and such loggers go on to t97Status.
        work_.fInfo.Is97 = false;
        if (serial.rfind("97", 0) == 0) {
            work_.fInfo.Is97 = true;
            fDevState.store(DeviceState::t97Status);
        }
        PostState(DeviceState::tSerial);
    }
    return true;
}

bool WorkerContext::ReadMode() {
    std::string answer;
    if (!SendCmd("M", answer)) return false;
    const ModeReply mode = ParseModeReply(answer);
    Measurement& info = work_.fInfo;
    // An unreadable mode is still recorded, as kModeUnreadable and "Error", so the info record
    // does not keep the previous logger's mode.
    if (!mode.ok) {
        info.Mode = kModeUnreadable;
        info.Modes = "Error";
        PostState(DeviceState::tMeteo, EscapeUnprintable(mode.error));
        return false;
    }
    info.Mode = mode.code;
    info.Modes = ModeName(mode.code);
    PostState(DeviceState::tMeteo);
    return true;
}

bool WorkerContext::ReadClock() {
    std::string answer;
    if (!SendCmd("C", answer)) return false;
    if (!StoreClock(answer)) {
        PostState(DeviceState::tGetTimeError, "Cannot convert time from vizmo");
        return false;
    }
    PostState(DeviceState::tGetTimeOK,
              Format("Device time %s", FormatDateTime("c", work_.fDeviceTime)));
    return true;
}

// Returns the whole seconds between the clocks when the "C" answer parses and they differ by at
// most 5 s, otherwise -1; the computer's time is taken before the command goes out. Example: a
// logger 3 s ahead gives 3 and posts tTestTimeOK.
int WorkerContext::CompareClock() {
    const ClockReading computer = ClockRecordOf(UtcNow());
    std::string answer;
    bool ok = false;
    try {
        ok = SendCmd("C", answer);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) return -1;
    const int32_t seconds = SecondsBetween(computer, ParseDateTimeReply(answer, "="));
    if (seconds < 0 || seconds > 5) return -1;
    PostState(DeviceState::tTestTimeOK);
    return seconds;
}

// True only when an error was found: after an exact "@S=$3FFFF8" echo, an "E" answer holding the
// zero pattern gives tFlashZeroError and any answer other than the all-F one gives tOverFlowError;
// the error is stored and posted, then the state becomes tFinal. A failed send, another echo or
// the all-F answer gives false.
bool WorkerContext::MemoryTopFailed() {
    std::string answer;
    if (!SendCmd("S=$3FFFF8", answer) || answer != "@S=$3FFFF8") return false;
    if (!SendCmd("E", answer)) return false;
    DeviceState error;
    if (answer.find("E=$3FFFF8;E;00:00;000;000;000;000") != std::string::npos)
        error = DeviceState::tFlashZeroError;
    else if (answer != "@E=$3FFFF8;?;FFFFFFFFFFFFFFFF")
        error = DeviceState::tOverFlowError;
    else
        return false;
    fDevState.store(error);
    PostState(error);
    fDevState.store(DeviceState::tFinal);
    return true;
}

}  // namespace vizmo
