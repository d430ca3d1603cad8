// The humidity test loop (ltHumLoop) of the test bench: reads the moisture
// count of one attached logger over and over and reports every reading with
// the time since the last temperature reading, for the window's live graph.

#include <chrono>

#include "base/DateTime.h"
#include "base/NumberFormat.h"
#include "base/TextFunctions.h"
#include "link/Tick.h"
#include "protocol/Answers.h"
#include "worker/WorkerContext.h"
#include "worker/WorkerLoops.h"

namespace vizmo {

namespace {

using S = DeviceState;
using Clock = std::chrono::steady_clock;

// SendCmdQuick refuses a command within this long of the previous one.
constexpr uint64_t kQuickGapMs = 20;

class HumidityTest {
  public:
    HumidityTest(WorkerContext& thr, const LoopTiming& timing)
        : thr_(thr), timing_(timing), work_(thr.Work()) {}

    void Run() {
        work_.fOldSerial.clear();
        thr_.SetDevState(S::tHead);
        if (thr_.Link()) thr_.Link()->SetTerminated(false);
        t0_ = Tick();
        Clock::time_point passStart = Clock::now() - timing_.humidityTestPass;
        for (;;) {
            // The loop reads as fast as the logger answers, but never more
            // often than the window can draw or the bar queue can hold.
            const auto since = Clock::now() - passStart;
            if (since < timing_.humidityTestPass)
                thr_.Pause(std::chrono::duration_cast<std::chrono::milliseconds>(
                    timing_.humidityTestPass - since));
            passStart = Clock::now();

            thr_.BeginPass(LoopType::ltHumLoop);
            if (thr_.LinkTerminated()) thr_.SetDevState(S::tTerminated);
            const S step = thr_.DevState();
            // Another loop asked for ends this one, whatever state the last
            // step stored over the one the window wrote with it.
            if (thr_.Terminated() || step == S::tError || step == S::tTerminated ||
                thr_.CurrentLoopType() != LoopType::ltHumLoop)
                return;
            thr_.ObserveStep(step);
            Step(step);
        }
    }

  private:
    uint64_t Tick() const { return timing_.tickMs ? timing_.tickMs() : TickMs(); }

    void Step(S step) {
        switch (step) {
            case S::tInit:
                thr_.PostState(S::tInit);
                thr_.SetDevState(S::tStart);
                break;
            case S::tStart:
                if (thr_.StartAdapter() <= 0) {
                    thr_.PostState(S::tAdapterError);
                } else {
                    thr_.PostMessage(Format("Adapter number: %s, %s", work_.fAdapterNumber,
                                            work_.fAdapterVersion));
                    thr_.PostState(S::tAdapterOK);
                    thr_.SetDevState(S::tHead);
                }
                thr_.SetRestartLoop(false);
                thr_.Pause(timing_.humidityTestAfterStart);
                break;
            case S::tHead: {
                std::string answer;
                if (thr_.SendCmdRetry(" ", answer)) {
                    thr_.PostState(S::tKulisStart);
                    t0_ = Tick();
                    thr_.SetDevState(S::tInfo);
                }
                break;
            }
            case S::tInfo:
                StepValues();
                break;
            case S::tInfoAD:
                StepMoisture();
                break;
            default:
                break;
        }
    }

    // "W", then the live values with "Q"; their time is the test's zero.
    void StepValues() {
        std::string answer;
        if (!thr_.SendCmdRetry("W", answer) || answer != "@W.") return;
        if (!thr_.SendCmdRetry("Q", answer)) return;
        thr_.ReadLiveValues(answer, work_.fInfo);
        // No report follows; the window's graph reads Info on its own timer.
        thr_.Publish();
        t0_ = Tick();
        if (thr_.Settings().HumidityTestCount > 1) thr_.SetDevState(S::tInfoAD);
    }

    // One moisture reading with "H".
    void StepMoisture() {
        const uint64_t since = MsSince(work_.fLast);
        if (since < kQuickGapMs) thr_.Pause(std::chrono::milliseconds(kQuickGapMs - since + 1));
        std::string answer;
        Measurement& info = work_.fInfo;
        if (thr_.SendCmdQuick("H", answer)) {
            info.dateTime = Now();
            info.hum = HumFromReply(answer);
            info.seconds = static_cast<double>(Tick() - t0_);
            thr_.PostState(S::tKulis);
        }
        const WorkerSettings settings = thr_.Settings();
        const auto elapsed = static_cast<int64_t>(Tick() - t0_);
        if (settings.HumidityTestTemperature &&
            elapsed > int64_t{settings.HumidityTestCount} * 1000)
            thr_.SetDevState(S::tInfo);  // the temperatures are read again
    }

    WorkerContext& thr_;
    const LoopTiming& timing_;
    WorkerState& work_;
    uint64_t t0_ = 0;  // tick of the last values reading
};

}  // namespace

void RunHumidityTestLoop(WorkerContext& thr, const LoopTiming& timing) {
    HumidityTest(thr, timing).Run();
}

}  // namespace vizmo
