// The commands that change a logger's settings: clock, measuring mode, LED,
// download bookmark, NB-IoT start and stop dates, and the announcement to
// the IoT platform.

#include "base/DatePattern.h"
#include "base/NumberFormat.h"
#include "base/TextFunctions.h"
#include "protocol/Answers.h"
#include "protocol/MeasuringMode.h"
#include "worker/SessionRules.h"
#include "worker/WorkerContext.h"

namespace vizmo {

namespace {

// A logger answers "@." to a command it does not know or will not take; the
// transaction itself still completed, so this is told apart here.
bool Refused(const std::string& answer) {
    return answer.find("@.") != std::string::npos;
}

// In the session loop these kinds skip the LED command, and SetMode sends them on to tSeekToDate
// instead of tSetLed.
bool IsUnlitKind(LoggerKind kind) {
    return kind == LoggerKind::dTempOnly || kind == LoggerKind::dAD;
}

}  // namespace

// The zone is ExplicitTimeZone when TimeZoneFromIni is set, otherwise the hours of the bias
// callback; bias -60 gives 1, so the command ends in "+04". The callback is copied under
// configMutex_ and called outside it. A failed send or an "@." answer gives false and leaves
// `reply` unchanged.
bool WorkerContext::SetClock(ClockReading& reply) {
    const WorkerSettings s = Settings();
    std::function<int()> bias;
    {
        std::lock_guard lock(configMutex_);
        bias = timeZoneBias_;
    }
    const int32_t zone = s.TimeZoneFromIni ? s.ExplicitTimeZone : ZoneHoursFromBias(bias());
    std::string answer;
    if (!SendCmd("C=" + ClockCommandText(UtcNow(), zone, s.TimeFormat), answer) || Refused(answer))
        return false;
    reply = ParseDateTimeReply(answer, "=");
    return true;
}

// The device time and the clock fields of the info record come from a separate "C" read-back
// through StoreClock, not from the echo of the setting; the result tells whether that read-back
// parsed.
bool WorkerContext::SetClockWithReadBack() {
    ClockReading reply;
    if (!SetClock(reply)) {
        PostState(DeviceState::tSetTimeError);
        return false;
    }
    std::string answer;
    if (!SendCmd("C", answer)) return false;
    const bool valid = StoreClock(answer);
    if (valid) PostState(DeviceState::tSetTimeOK);
    PostState(DeviceState::tSetTimeOK, FormatDateTime("c", Now()));
    return valid;
}

bool WorkerContext::SetMode(LoopType loop) {
    const WorkerSettings s = Settings();
    Measurement& info = work_.fInfo;
    const bool session = loop == LoopType::ltLoop;
    std::string answer;

    // The Vadlec request is one-shot: once the logger takes "M=28", the flag and MeteoIndex are
    // cleared in the settings, so the next pass does not send it again. A refusal reports the mode
    // held now, in hex.
    if (s.SetVadlecMode) {
        if (SendCmd("M=28", answer) && !Refused(answer)) {
            info.Mode = kModeVadlec;
            info.Modes = ModeName(kModeVadlec);
            PostState(DeviceState::tSetMeteoOK);
            ModifySettings([](WorkerSettings& w) {
                w.SetVadlecMode = false;
                w.MeteoIndex = 0;
            });
            if (session) fDevState.store(DeviceState::tSetLed);
            return true;
        }
        PostState(DeviceState::tSetMeteoError, IntToHex(uint64_t{info.Mode}, 2));
        return false;
    }

    int32_t index = s.MeteoIndex;
    if (!session && index <= 0) {
        // Hourly cannot be chosen from the options.
        index = 1;
        ModifySettings([](WorkerSettings& w) { w.MeteoIndex = 1; });
    }
    const DeviceState next = session && IsUnlitKind(work_.fLoggerHeader.DeviceType)
                                 ? DeviceState::tSeekToDate
                                 : DeviceState::tSetLed;
    // With mode changes off, only the session loop moves on; the other loops keep their state.
    if (!s.ChangeMode) {
        if (session) fDevState.store(next);
        return true;
    }
    // When the mode is already set, no command is sent, and the state moves to `next` in whichever
    // loop this runs.
    if (index == info.Mode) {
        fDevState.store(next);
        PostState(DeviceState::tSetMeteoAlreadySet);
        return true;
    }
    // The command follows ModeSetCommand: index 8 sends "M=08", and 129 sends "M=81".
    const auto code = static_cast<uint8_t>(index);
    if (SendCmd(ModeSetCommand(index), answer) && !Refused(answer)) {
        info.Mode = code;
        info.Modes = ModeName(code);
        PostState(DeviceState::tSetMeteoOK);
        if (session) fDevState.store(DeviceState::tSetLed);
        return true;
    }
    PostState(DeviceState::tSetMeteoError, IntToHex(uint64_t{code}, 2));
    return false;
}

// The wanted state is the inverse of LedDiodeOff, sent as "L=01" or "L=00". The session loop
// trusts the recorded DiodeSet and skips the command when it already matches; the other loops
// first ask the logger with "L" and send only when its answer differs.
bool WorkerContext::SetLed(LoopType loop) {
    const bool wanted = !Settings().LedDiodeOff;
    const std::string command = Format("L=0%d", wanted ? 1 : 0);
    Measurement& info = work_.fInfo;
    std::string answer;

    if (loop == LoopType::ltLoop) {
        if (IsUnlitKind(work_.fLoggerHeader.DeviceType) || (info.DiodeSet != 0) == wanted) {
            fDevState.store(DeviceState::tSetWorkingZero);
            return true;
        }
        if (!SendCmd(command, answer) || Refused(answer)) {
            PostState(DeviceState::tSetLedError);
            return false;
        }
        fDevState.store(DeviceState::tSetWorkingZero);
        PostState(DeviceState::tSetLedOK);
        // The state recorded is what the logger echoes, "01" after "=" meaning lit, not what was
        // asked.
        const bool lit = TextAfter("=", answer) == "01";
        info.DiodeSet = lit ? 1 : 0;
        PostState(lit ? DeviceState::tLedOn : DeviceState::tLedOff);
        return true;
    }

    if (!SendCmdRetry("L", answer)) return false;
    const bool litNow = LedLitFromReply(answer);
    info.DiodeSet = litNow ? 1 : 0;
    PostState(litNow ? DeviceState::tLedOn : DeviceState::tLedOff);
    if (litNow == wanted) return true;
    if (!SendCmd(command, answer) || Refused(answer)) {
        PostState(DeviceState::tSetLedError);
        return false;
    }
    PostState(DeviceState::tSetLedOK);
    const bool lit = TextAfter("=", answer) == "01";
    info.DiodeSet = lit ? 1 : 0;
    if (lit)
        PostState(DeviceState::tLedOn);
    else
        PostState(DeviceState::tLedOff, "Led is OFF");
    return true;
}

void WorkerContext::SetBookmark(bool report) {
    const WorkerSettings s = Settings();
    // Runs only for a bookmark request outside safe mode, or for WorkingZero, and not once the
    // link or the worker is terminated.
    if (!((s.CreateBookMark && !s.SafeMode) || s.WorkingZero)) return;
    if (LinkTerminated() || terminated_.load()) return;
    std::string answer;
    if (!SendCmdRetry("P", answer)) {
        // Without the end pointer the bookmark would be written at 0.
        PostMessage("P. Cannot get pointer for final address");
        return;
    }
    // The end pointer goes out as six hex digits after "B=$", and the echo after "=" must contain
    // them. Failures are posted whatever `report` is; `report` only adds the success message.
    const std::string address = IntToHex(uint64_t{ReadAddress(answer)}, 6);
    if (!SendCmd("B=$" + address, answer)) {
        PostMessage(Format("Cannot set bookmark to address: $%s", address));
        return;
    }
    if (TextAfter("=", answer).find(address) == std::string::npos)
        PostMessage(Format("Setting bookmark failed (address: $%s)", address));
    else if (report)
        PostMessage(Format("Set bookmark to : %s", address));
}

// Dates go out as yymmdd after "P01E" and "F"; a trailing "S" on the status answer is kept on the
// command.
bool WorkerContext::Set97StartStop(DateTime fromDate, DateTime intoDate) {
    const std::string from = FormatDateTime("yymmdd", fromDate);
    const std::string into = FormatDateTime("yymmdd", intoDate);
    std::string status;
    SendCmd("97", status);
    const bool keepS = !status.empty() && status.back() == 'S';
    const std::string command =
        keepS ? Format("97=P01E%sF%sS", from, into) : Format("97=P01E%sF%s", from, into);
    std::string echo;
    SendCmd(command, echo);
    const std::string wanted = TextAfter("=", command);
    // Stored before the echo is checked, so the reports show the dates that were asked for.
    work_.P97StartStop = wanted;
    if (wanted != TextAfter("=", echo)) {
        PostState(DeviceState::tSet97StartStopError, from);
        Pause(pacing_.nbDatesError);
        return false;
    }
    std::string page;
    SendCmd("97", status);
    SendCmd("/1", page);
    // Checked again on the "/1" page: the six characters MidText takes at 25 and at 31 must be the
    // start and stop dates.
    if (MidText(page, 25, 6) == from && MidText(page, 31, 6) == into) {
        PostState(DeviceState::tSet97StartStopOK, work_.P97StartStop);
        return true;
    }
    PostState(DeviceState::tSet97StartStopError, work_.P97StartStop);
    return false;
}

bool WorkerContext::DoBeatIntoLiveObject() {
    std::string answer;
    // The answer is posted with either state, so the window sees what the logger said.
    const bool ok = SendCmd("J", answer) && !Refused(answer);
    PostState(ok ? DeviceState::tIntroToLoOK : DeviceState::tIntroToLoErr, answer);
    return ok;
}

}  // namespace vizmo
