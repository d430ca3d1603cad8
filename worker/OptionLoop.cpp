// The option loop (ltOption): runs while the window shows its options and
// firmware tabs. It idles in tCycle and acts only when the window moves its
// state: the adapter firmware check, the settings chain tHead ... tAllSet
// (identity, serial, mode, LED, clock), or the logger firmware check. It
// never downloads, and it keeps no logger between chains.

#include <optional>
#include <string>

#include "worker/FirmwareChecks.h"
#include "worker/WorkerContext.h"
#include "worker/WorkerLoops.h"

namespace vizmo {

namespace {

using S = DeviceState;

void StepCheckAdapterFirmware(WorkerContext& thr) {
    thr.PostState(S::tBigMessage, "Checking JRN firmware !");
    const FirmwareState state = CheckAdapterFirmware(thr, thr.Settings().ForceAdapterFw);
    WorkerState& work = thr.Work();
    work.fFwState = state;
    thr.ModifySettings([](WorkerSettings& s) { s.ForceAdapterFw = false; });

    switch (state) {
        case FirmwareState::fwNone:
            thr.SetDevState(S::tInit);
            break;
        case FirmwareState::fwFileNotExists:
            thr.PostMessage("Firmware for adapter doesnt exists");
            thr.SetDevState(S::tFirmwareJrnError);
            break;
        case FirmwareState::fwActual:
            if (work.fAdapterHw == kAdapterHardware && work.fAdapterFW < kAdapterFirmwareUsable) {
                thr.PostState(S::tJrn24Error);
                thr.SetDevState(S::tInit);
            } else {
                thr.SetDevState(S::tHead);
                thr.PostState(S::tStart, "Contact QLT sensor with JRN adapter, please !");
                thr.PostState(S::tAdapterOK);
            }
            break;
        case FirmwareState::fwFlashedOK:
            thr.SetDevState(S::tInit);
            thr.PostState(S::tCheckJrnFirmware, "JRN flashed OK");
            break;
        case FirmwareState::fwFlashError:
            thr.SetDevState(S::tInit);
            thr.PostState(S::tCheckJrnFirmware, "JRN flash error");
            break;
        default:
            break;
    }
}

void StepSetTime(WorkerContext& thr) {
    thr.SetDevState(S::tAllSet);
    if (!thr.Settings().SetupTime || !thr.ReadClock()) return;
    const int seconds = thr.CompareClock();
    if (seconds < 0 || seconds > 5) thr.SetClockWithReadBack();
}

void StepCheckLoggerFirmware(WorkerContext& thr) {
    std::string identity;
    if (!thr.SendCmdRetry(" ", identity)) return;
    const WorkerSettings settings = thr.Settings();
    if (!settings.FlashAdapter) {
        // The window shows the identity and moves the loop itself.
        thr.SetDevState(S::tInfo);
        return;
    }
    thr.Work().fFwState = CheckAndFlashLogger(thr, identity, true, settings.LoggerFirmware);
    thr.PostState(S::tFlashQltOK);
    thr.SetDevState(S::tCycle);
}

// The Flash firmware tab's flash: the file the user picked, whatever the
// logger runs. The link announces the line count and the end as progress.
void FlashRequestedFile(WorkerContext& thr, const std::string& file) {
    thr.PostState(S::tBigMessage, "Flashing QLT");
    FlashResult result{FlashStep::VerifyFile, FlashReason::NoFile, ""};
    try {
        result = FlashLoggerFile(thr, file);
    } catch (const FirmwareFileError& e) {
        result.text = e.what();
    }
    thr.Work().fFwState =
        result.Flashed() ? FirmwareState::fwFlashedOK : FirmwareState::fwFlashError;
    thr.PostState(S::tFlashQltOK, result.Flashed() ? "Flashing went OK" : result.text);
    thr.SetDevState(S::tCycle);
}

void OptionStep(WorkerContext& thr, S step, const LoopTiming& timing) {
    if (const std::optional<std::string> file = thr.TakeLoggerFlashRequest()) {
        FlashRequestedFile(thr, *file);
        return;
    }
    switch (step) {
        case S::tCycle:
            IdleInState(thr, step, timing.cycleIdle);
            break;
        case S::tInit:
        case S::tStart:
            if (thr.StartAdapter() <= 0)
                IdleInState(thr, step, timing.adapterRetry);
            else
                thr.SetDevState(S::tHead);
            break;
        case S::tCheckJrnFirmware:
            StepCheckAdapterFirmware(thr);
            break;
        case S::tFirmwareJrnError:
            // Said again and again until the window moves the loop, so not
            // faster than the idle cycle.
            thr.PostState(S::tFirmwareJrnError);
            IdleInState(thr, step, timing.cycleIdle);
            break;
        case S::tHead:
            thr.ReadIdentity();  // moves on to tSerial, or to tStart without adapter
            break;
        case S::tSerial:
            if (thr.ReadSerial()) thr.SetDevState(S::tMeteo);
            break;
        case S::tMeteo:
            if (thr.ReadMode()) thr.SetDevState(S::tSetMeteo);
            break;
        case S::tSetMeteo:
            // A mode already set moves on to tSetLed by itself.
            if (thr.SetMode(LoopType::ltOption)) thr.SetDevState(S::tSetLed);
            break;
        case S::tSetLed: {
            thr.SetDevState(S::tSetTime);
            const LoggerKind kind = thr.Work().fInfo.DeviceType;
            if (kind == LoggerKind::dVizmo3 || kind == LoggerKind::dVizmo4)
                thr.SetLed(LoopType::ltOption);
            break;
        }
        case S::tSetTime:
            StepSetTime(thr);
            break;
        case S::tAllSet:
            thr.PostState(S::tAllSet);
            thr.SetDevState(S::tCycle);
            break;
        case S::tCheckQLTFirmware:
            StepCheckLoggerFirmware(thr);
            break;
        default:
            // No step (tInfo among others): wait for the window.
            break;
    }
}

}  // namespace

void OptionLoop(WorkerContext& thr, const LoopTiming& timing) {
    if (thr.Link()) thr.Link()->SetTerminated(false);
    thr.SetDevState(S::tCycle);
    for (;;) {
        thr.BeginPass(LoopType::ltOption);
        if (thr.LinkTerminated()) thr.SetDevState(S::tTerminated);
        const S step = thr.DevState();
        // Another loop asked for ends this one, whatever state the last
        // step stored over the one the window wrote with it.
        if (thr.Terminated() || step == S::tError || step == S::tTerminated ||
            thr.CurrentLoopType() != LoopType::ltOption)
            return;
        thr.ObserveStep(step);
        OptionStep(thr, step, timing);
        // A step that did not move the loop is repeated; not back to back.
        if (thr.DevState() == step && step != S::tCycle)
            IdleInState(thr, step, thr.Pacing().idlePass);
    }
}

}  // namespace vizmo
