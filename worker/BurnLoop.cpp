// The burn loop (ltBurnLoop) prepares NB-IoT loggers one after another on a
// production bench: the adapter's firmware, then for each logger put on the
// adapter its clock, its start and stop dates, its firmware, and its
// announcement to the IoT platform. A logger of other hardware is only told
// "FINISHED!".

#include "base/TextFunctions.h"
#include "protocol/Answers.h"
#include "worker/FirmwareChecks.h"
#include "worker/WorkerContext.h"
#include "worker/WorkerLoops.h"

namespace vizmo {

namespace {

using S = DeviceState;

// The hardware version of the NB-IoT loggers this loop prepares.
constexpr uint8_t kNbIotHardware = 97;

class Burn {
  public:
    Burn(WorkerContext& thr, const LoopTiming& timing)
        : thr_(thr), timing_(timing), work_(thr.Work()) {}

    void Run() {
        // The window asks for a pause (Stop) while it switches to this loop
        // and never takes the request back; the loop would otherwise wait for
        // good. A later Stop still pauses it.
        thr_.SetStop(false);
        if (thr_.Link()) thr_.Link()->SetTerminated(false);
        thr_.SetDevState(S::tStart);
        for (;;) {
            thr_.BeginPass(LoopType::ltBurnLoop);
            if (thr_.LinkTerminated()) thr_.SetDevState(S::tTerminated);
            const S step = thr_.DevState();
            if (MustEnd(step)) return;
            thr_.ObserveStep(step);
            Step(step);
            // A step that did not move the loop is repeated; not back to back.
            if (thr_.DevState() == step) IdleInState(thr_, step, thr_.Pacing().idlePass);
        }
    }

  private:
    bool MustEnd(S step) const {
        return thr_.Terminated() || step == S::tError || step == S::tTerminated ||
               thr_.LinkTerminated() || thr_.RestartLoopSet() ||
               thr_.CurrentLoopType() == LoopType::ltFin;
    }

    void Step(S step) {
        switch (step) {
            case S::tInit:
            case S::tStart:
                if (thr_.StartAdapter() <= 0) {
                    IdleInState(thr_, step, timing_.adapterRetry);
                } else {
                    thr_.SetDevState(S::tCheckJrnFirmware);
                    thr_.PostState(S::tAdapterOK);
                }
                break;
            case S::tCheckJrnFirmware:
                work_.fFwState = CheckAdapterFirmware(thr_, false);
                if (work_.fFwState == FirmwareState::fwActual)
                    thr_.SetDevState(S::tTupoFirmware);
                else
                    IdleInState(thr_, step, timing_.firmwareRetry);
                break;
            case S::tTupoFirmware:
                StepFirmwareFile();
                break;
            case S::tHead:
                thr_.PostState(S::tHead, "Wait for device");
                thr_.SetDevState(S::tHead3x);
                break;
            case S::tHead3x:
                thr_.ReadIdentity();  // moves on to tSerial, or to tStart without adapter
                break;
            case S::tSerial:
                thr_.ReadSerial();
                thr_.SetDevState(work_.fInfo.hw == kNbIotHardware ? S::tGetTime : S::tNoBelgium);
                break;
            case S::tGetTime:
                if (thr_.ReadClock()) thr_.SetDevState(S::tInfo);
                break;
            case S::tInfo:
                StepValues();
                break;
            case S::tSetTime:
                clockSet_ = !thr_.Settings().SetupTime || thr_.SetClockWithReadBack();
                thr_.SetDevState(S::tSet97StartStop);
                break;
            case S::tSet97StartStop: {
                const WorkerSettings settings = thr_.Settings();
                // A refusal ends this round; Execute starts the next from tStart.
                thr_.SetDevState(thr_.Set97StartStop(settings.DateFrom, settings.DateInto)
                                     ? S::tCheckQLTFirmware
                                     : S::tError);
                break;
            }
            case S::tCheckQLTFirmware: {
                const bool ok =
                    thr_.Settings().FlashAdapter ? DoCheckLoggerFirmware(thr_) : clockSet_;
                thr_.PostState(S::tStart);
                if (ok) {
                    thr_.SetDevState(S::tIntroToLO);
                } else {
                    thr_.PostState(S::tError);
                    thr_.SetDevState(S::tHead);
                }
                break;
            }
            case S::tIntroToLO:
                if (!thr_.Settings().BeatIntoLO || thr_.DoBeatIntoLiveObject()) {
                    thr_.SetDevState(S::tFinal);
                } else {
                    thr_.PostState(S::tError);
                    thr_.SetDevState(S::tHead);
                }
                break;
            case S::tFinal:
                thr_.SetDevState(S::tHead);
                thr_.PostState(S::tFinal);
                IdleInState(thr_, S::tHead, timing_.burnFinal);
                break;
            case S::tNoBelgium:
                thr_.SetDevState(S::tHead);
                thr_.PostState(S::tNoBelgium, "FINISHED!");
                IdleInState(thr_, S::tHead, timing_.burnNotNbIot);
                break;
            default:
                break;
        }
    }

    // The version of the logger firmware file, for the window to show.
    void StepFirmwareFile() {
        const WorkerSettings settings = thr_.Settings();
        const std::string file =
            ResolveFirmwareFile(settings.LoggerFirmware, work_.fProgramFolderName);
        if (settings.FlashAdapter) {
            work_.fInfo.ApplicableFirmware = ReadFirmwareFileHeader(file);  // throws when missing
        } else {
            // Loggers are not flashed, so a missing file must not stop the
            // bench; the version is only shown.
            try {
                work_.fInfo.ApplicableFirmware = ReadFirmwareFileHeader(file);
            } catch (const FirmwareFileError& e) {
                work_.fInfo.ApplicableFirmware = FirmwareInfo{};
                thr_.PostMessage(e.what());
            }
        }
        thr_.SetDevState(S::tHead);
    }

    // Live values; no capacity scan.
    void StepValues() {
        Measurement& info = work_.fInfo;
        std::string answer;
        if (thr_.SendCmdRetry("W", answer) && answer != "@W.") return;  // again next pass
        if (thr_.SendCmdRetry("Q", answer)) thr_.ReadLiveValues(answer, info);
        if (info.DeviceType == LoggerKind::dVizmo3 || info.DeviceType == LoggerKind::dVizmo4) {
            thr_.SendCmdRetry("L", answer);
            const bool lit = LedLitFromReply(answer);
            info.DiodeSet = lit ? 1 : 0;
            thr_.PostState(lit ? S::tLedOn : S::tLedOff);
        }
        thr_.PostState(S::tInfo);
        if (info.DeviceType == LoggerKind::dVizmo3 && thr_.MemoryTopFailed()) return;
        thr_.SetDevState(S::tSetTime);
    }

    WorkerContext& thr_;
    const LoopTiming& timing_;
    WorkerState& work_;
    bool clockSet_ = true;  // outcome of the clock setting of this logger
};

}  // namespace

void BurnLoop(WorkerContext& thr, const LoopTiming& timing) {
    Burn(thr, timing).Run();
}

}  // namespace vizmo
