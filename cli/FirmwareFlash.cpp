// "firmware flash-adapter" and "firmware flash-logger": the worker's own
// firmware checks, run on a worker that is never started.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/Configuration.h"
#include "app/DirectRunner.h"
#include "app/SessionRunner.h"
#include "app/WorkerSetup.h"
#include "base/BoundedQueue.h"
#include "base/NumberFormat.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "cli/DeviceSession.h"
#include "cli/FirmwareCommands.h"
#include "cli/ProgressDisplay.h"
#include "cli/StopSignals.h"
#include "link/LoggerFirmwareFile.h"
#include "protocol/Header.h"
#include "store/DataStore.h"
#include "worker/FirmwareChecks.h"
#include "worker/Worker.h"

namespace vizmo::cli {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The exit code returned when a stop signal breaks off a run, as the commands' exit-code list
// gives it.
constexpr int kInterruptedExit = 130;

std::string Hex2(int value) {
    return "$" + IntToHex(static_cast<std::uint64_t>(value & 0xFF), 2);
}

// Pads the minor part to two digits: 2 and 5 give "2.05".
std::string Version(int major, int minor) {
    return Format("%d.%.2d", major, minor);
}

// Joins the texts with "; "; an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts) all += (all.empty() ? "" : "; ") + t;
    return all;
}

// The progress of a flash: on a terminal a line redrawn in place, nothing
// otherwise. A flash reports the negated maximum first and -1 at its end.
class FlashProgress {
  public:
    // Whether anything is drawn is fixed here by whether err is a terminal; when it is not, Take
    // ignores every report.
    FlashProgress(std::ostream& err, const std::string& unit)
        : display_(err, true), shown_(ErrorStreamIsTerminal(err)) {
        display_.CountSteps(unit);
    }
    // Closing from the destructor ends a drawn line even when the command returns early or throws.
    ~FlashProgress() { End(); }
    FlashProgress(const FlashProgress&) = delete;
    FlashProgress& operator=(const FlashProgress&) = delete;

    // The display begins only at the first report that is not -1, so nothing is drawn before the
    // flash reports. The negated maximum goes to Progress like any other position.
    void Take(int position) {
        if (!shown_) return;
        if (position == -1) {
            End();
            return;
        }
        if (!begun_) {
            display_.Begin();
            begun_ = true;
        }
        display_.Progress(position);
        display_.Show();
    }

    // Resetting begun_ makes a second call do nothing, so the explicit End and the destructor's
    // End can both run.
    void End() {
        if (begun_) display_.End();
        begun_ = false;
    }

  private:
    ProgressDisplay display_;
    const bool shown_;
    bool begun_ = false;
};

// The simulator will not change while we wait; a device may be plugged in.
Clock::time_point WaitUntil(const DeviceLink& link, const FirmwareArgs& args) {
    // For the simulator the deadline is now, so no time is spent waiting; a real link gets --wait
    // seconds.
    return link.simulated ? Clock::now() : Clock::now() + std::chrono::seconds(args.waitSeconds);
}

// Expects started != 1. A value of 0 means the adapter answered without versions (kExitDevice),
// and any other value means none started (kExitNoAdapter). The doctor hint is shown only for a
// real link.
int ReportNoAdapter(CommandContext& context, const DeviceLink& link, int started,
                    const std::string& lastError) {
    std::ostream& err = context.err();
    if (started == 0) {
        err << kCliProgram << ": the adapter on " << link.description
            << " told no hardware and firmware versions; nothing flashed\n";
        return kExitDevice;
    }
    err << kCliProgram << ": no adapter started on " << link.description;
    if (!lastError.empty()) err << " (" << lastError << ")";
    err << "\n";
    if (!link.simulated)
        err << "Is the adapter plugged in? \"" << kCliProgram
            << " doctor\" tells what stands in the way.\n";
    return kExitNoAdapter;
}

int Interrupted(CommandContext& context, const std::string& what) {
    context.err() << "Interrupted" << (what.empty() ? "" : ": " + what) << ".\n";
    return kInterruptedExit;
}

// Worker settings for a flash: the configuration's, and flashing allowed.
WorkerSettings FlashSettings(CommandContext& context) {
    const Configuration& ini = context.Config();
    WorkerSettings settings = MakeWorkerSettings(ini, ini.ProgramFolder());
    settings.FlashAdapter = true;
    settings.ForceLoggerFw = false;
    settings.ForceAdapterFw = false;
    return settings;
}

// What an adapter flash that ran to its end tells, besides its result.
struct AdapterFlashTold {
    // Holds references, so the struct must not outlive the strings and list it was built from; it
    // is created and used within one call.
    const std::string& container;
    int newest;                            // the container's newest firmware for the adapter
    int adapterFirmware;                   // what the adapter runs now
    const std::vector<std::string>& said;  // the worker's texts, one line each
};

// The exit code of an adapter flash that ran to its end, and what is shown
// for it, chosen by the step and reason the flash ended with.
int AdapterFlashExit(CommandContext& context, const FlashResult& result, bool force,
                     const AdapterFlashTold& told) {
    std::ostream& out = context.out();
    std::ostream& err = context.err();
    // fwActual covers two cases. The reason Current means nothing was needed and exits 0; any
    // other reason means the worker refused before sending anything. States not listed fall to the
    // failure branch with the worker's collected lines.
    switch (FirmwareStateOf(result, force)) {
        case FirmwareState::fwFlashedOK:
            out << "Flashing went OK\nAdapter firmware now " << Hex2(told.adapterFirmware) << "\n";
            return kExitOk;
        case FirmwareState::fwActual:
            if (result.reason != FlashReason::Current) {
                // Refused before anything reached the adapter.
                err << kCliProgram << ": " << OneLine(result.text) << "\n";
                return kExitDevice;
            }
            out << "The adapter's firmware " << Hex2(told.adapterFirmware)
                << " is current (the container's newest is " << Hex2(told.newest)
                << "); nothing flashed. --force flashes it anyway.\n";
            return kExitOk;
        case FirmwareState::fwFileNotExists:
            err << kCliProgram << ": no adapter firmware container " << told.container << "\n";
            return kExitFailed;
        default:
            err << kCliProgram << ": the adapter flash failed";
            if (!told.said.empty()) err << ": " << Joined(told.said);
            err << "\n";
            return kExitDevice;
    }
}

}  // namespace

// Checks everything it can before touching a device: the container path, the pass phrase, that the
// file exists, and that the whole container verifies with firmware for kAdapterHardware. Only then
// does it start the adapter, check the adapter's hardware and let the worker flash. StopSignals
// lives for the whole command, and StopSignals::Take serves as the runner's stop check.
int FlashAdapterCommand(CommandContext& context) {
    StopSignals signals;
    const FirmwareArgs args =
        ParseFirmwareArgs("firmware flash-adapter", context.args(),
                          FirmwareArgs::kPassPhrase | FirmwareArgs::kForce | FirmwareArgs::kWait);
    if (args.files.size() > 1) throw UsageError("'firmware flash-adapter' takes at most one FILE");
    const Configuration& ini = context.Config();
    std::ostream& out = context.out();
    std::ostream& err = context.err();

    // Where the worker looks for it, unless a file is named.
    const std::string container =
        args.files.empty() ? AdapterContainerPath(ini.ProgramFolder()).string()
                           : fs::absolute(args.files.front()).lexically_normal().string();
    const std::string phrase = FirmwarePassPhrase(context, args);
    if (phrase.empty()) return kExitFailed;
    std::error_code ec;
    if (!fs::is_regular_file(container, ec)) {
        err << kCliProgram << ": no adapter firmware container " << container << "\n";
        return kExitFailed;
    }
    // The whole container is verified before the adapter is even opened.
    const AdapterContainerCheck offer =
        InspectAdapterContainer(container, phrase, kAdapterHardware);
    if (!offer.problem.empty()) {
        err << kCliProgram << ": " << offer.problem << "; nothing flashed\n";
        return kExitFailed;
    }
    // A newest value of 0 or less means the container has no firmware for this hardware.
    if (offer.newest <= 0) {
        err << kCliProgram << ": " << container << " holds no firmware for adapter hardware "
            << Hex2(kAdapterHardware) << "; nothing flashed\n";
        return kExitFailed;
    }
    // Flushed so the line appears before the wait for the adapter begins.
    out << "Container " << container << ": newest firmware for adapter hardware "
        << Hex2(kAdapterHardware) << " is " << Hex2(offer.newest) << "\n"
        << std::flush;

    const std::optional<DeviceLink> link = ChooseDeviceLink(context);
    if (!link) return kExitFailed;
    WorkerSettings settings = FlashSettings(context);
    settings.FirmwarePassPhrase = phrase;
    DirectRunner worker(context.Config(), *link, settings);
    worker.SetStopCheck(StopSignals::Take);
    PrepareWorker(context, worker.TheWorker());
    Worker& thr = worker.TheWorker();

    int started = 0;
    const Clock::time_point deadline = WaitUntil(*link, args);
    // The start runs without a report handler (nullptr). Only exactly one started adapter lets the
    // flash go on.
    if (worker.Run([&](Worker& t) { started = t.StartAdapterUntil(deadline); }, nullptr) ==
        DirectRunner::Outcome::Interrupted)
        return Interrupted(context, "");
    if (started != 1) return ReportNoAdapter(context, *link, started, worker.LastError());
    const WorkerView adapter = thr.View();
    out << "Adapter " << adapter.adapterNumber << ": hardware " << Hex2(adapter.adapterHw)
        << ", firmware " << Hex2(adapter.adapterFw) << "\n"
        << std::flush;
    // Refuses any other hardware, even when the container verified.
    if (adapter.adapterHw != kAdapterHardware) {
        err << kCliProgram << ": the adapter's hardware " << Hex2(adapter.adapterHw) << " is not "
            << Hex2(kAdapterHardware) << ", the only one whose firmware is flashed; nothing "
            << "flashed\n";
        return kExitDevice;
    }

    // The worker's own check decides, flashes and reads the version back.
    FlashProgress progress(err, "");
    std::vector<std::string> said;
    bool flashing = false;
    FlashResult result;
    const DirectRunner::Outcome outcome = worker.Run(
        [&](Worker& t) { result = t.UpdateAdapterFirmware(container, args.force); },
        [&](const WorkerReport& bar) {
            // The first progress report prints the "Flashing" line once. Log reports that are not
            // big messages and not empty are kept one line each, for the failure message.
            if (bar.typ == WorkerReportKind::tProBar) {
                if (!flashing) {
                    flashing = true;
                    out << "Flashing firmware " << Hex2(offer.newest) << " into the adapter ...\n"
                        << std::flush;
                }
                progress.Take(bar.pos);
            } else if (bar.typ == WorkerReportKind::tLog &&
                       bar.devState != DeviceState::tBigMessage && !bar.msg.empty()) {
                said.push_back(OneLine(bar.msg));
            }
        });
    // The progress line is closed before any result or interruption text is printed beneath it.
    progress.End();
    if (outcome == DirectRunner::Outcome::Interrupted)
        return Interrupted(context, flashing ? "the adapter's flash was broken off; flash it "
                                               "again before using it"
                                             : "");

    return AdapterFlashExit(context, result, args.force,
                            AdapterFlashTold{container, offer.newest, thr.View().adapterFw, said});
}

// Takes no pass phrase. The file is read and checked, the adapter is started and a logger heard
// within one deadline, the worker decides and flashes, and then the logger's new version is heard
// and compared with the file's header.
int FlashLoggerCommand(CommandContext& context) {
    StopSignals signals;
    const FirmwareArgs args = ParseFirmwareArgs("firmware flash-logger", context.args(),
                                                FirmwareArgs::kForce | FirmwareArgs::kWait);
    if (args.files.size() != 1) throw UsageError("'firmware flash-logger' takes one FILE");
    std::ostream& out = context.out();
    std::ostream& err = context.err();

    const std::string file = fs::absolute(args.files.front()).lexically_normal().string();
    // Read and checked whole before anything reaches the logger.
    const LoggerFirmwareFile firmware = ReadLoggerFirmwareFile(file);
    if (!firmware.problem.empty()) {
        err << kCliProgram << ": " << firmware.problem << "; nothing flashed\n";
        return kExitFailed;
    }
    const std::string fileVersion = Version(firmware.header.fw, firmware.header.sub);

    const std::optional<DeviceLink> link = ChooseDeviceLink(context);
    if (!link) return kExitFailed;
    DirectRunner worker(context.Config(), *link, FlashSettings(context));
    worker.SetStopCheck(StopSignals::Take);
    PrepareWorker(context, worker.TheWorker());
    Worker& thr = worker.TheWorker();

    int started = 0;
    bool heard = false;
    std::string identity;
    const Clock::time_point deadline = WaitUntil(*link, args);
    if (worker.Run(
            [&](Worker& t) {
                started = t.StartAdapterUntil(deadline);
                // A logger is listened for only when exactly one adapter started; both steps share
                // the same deadline.
                heard = started == 1 && t.HearLoggerUntil(deadline, identity);
            },
            nullptr) == DirectRunner::Outcome::Interrupted)
        return Interrupted(context, "");
    if (started != 1) return ReportNoAdapter(context, *link, started, worker.LastError());
    if (!heard) {
        err << kCliProgram << ": the adapter " << thr.View().adapterNumber << " on "
            << link->description << " is ready, but no logger answered";
        // The wait is not mentioned for the simulator, whose deadline is already now.
        if (!link->simulated) err << " within " << args.waitSeconds << " s";
        err << ".\nPut a logger on the adapter's platform.\n";
        return kExitNoLogger;
    }
    const FirmwareInfo logger = ParseHeader(identity);
    out << "Logger " << Trim(logger.Serial) << ": " << logger.DeviceName << ", firmware "
        << Version(logger.Fw, logger.Sub) << ", hardware " << int(logger.Hw) << "\n"
        << std::flush;

    FlashProgress progress(err, "lines");
    bool flashing = false;
    int taken = 0;
    FlashResult result;
    const DirectRunner::Outcome outcome = worker.Run(
        [&](Worker& t) {
            // Without --force the worker's rule: only a newer firmware, as
            // the session loop would flash it.
            result = t.UpdateLoggerFirmware(identity, file, args.force);
        },
        [&](const WorkerReport& bar) {
            if (bar.typ == WorkerReportKind::tProBar) {
                if (!flashing) {
                    flashing = true;
                    out << "Flashing logger firmware " << fileVersion << " (" << file << ", "
                        << firmware.lines.size() << " lines) ...\n"
                        << std::flush;
                }
                // Only positions of 0 or more count as lines taken, so the negative opening report
                // and the closing -1 leave `taken` alone: a last position of 41 reports 42 lines.
                if (bar.pos >= 0) taken = bar.pos + 1;
                progress.Take(bar.pos);
            }
        },
        std::chrono::seconds(args.waitSeconds));
    progress.End();

    switch (outcome) {
        case DirectRunner::Outcome::Interrupted:
            return Interrupted(context, flashing ? "the logger's flash was broken off" : "");
        case DirectRunner::Outcome::Stalled:
            err << kCliProgram << ": Flash QLT error: the logger took no line for "
                << args.waitSeconds << " s; the flash was stopped after " << taken << " of "
                << firmware.lines.size() << " lines\n";
            return kExitDevice;
        case DirectRunner::Outcome::Done:
            break;
    }
    // Current means the worker found the file not newer for this logger; this exits 0 without
    // flashing.
    if (result.reason == FlashReason::Current) {
        out << "The logger's firmware " << Version(logger.Fw, logger.Sub)
            << " stays: " << fileVersion << " of " << file
            << " is not newer for it; nothing flashed. --force flashes it anyway.\n";
        return kExitOk;
    }
    if (!result.Flashed()) {
        err << kCliProgram << ": " << OneLine(result.text) << "\n";
        return kExitDevice;
    }
    out << "Flashing went OK\n" << std::flush;

    // The logger restarts into the new firmware and tells its version.
    std::string after;
    // A fresh deadline from now, so the time spent flashing does not eat into the wait for the
    // restarted logger.
    const Clock::time_point again = WaitUntil(*link, args);
    if (worker.Run([&](Worker& t) { t.HearLoggerUntil(again, after); }, nullptr) ==
        DirectRunner::Outcome::Interrupted)
        return Interrupted(context, "");
    const FirmwareInfo now = ParseHeader(after);
    // A header that parses to dUnknown is taken as no answer from the logger.
    if (now.DeviceType == LoggerKind::dUnknown) {
        err << kCliProgram << ": the logger did not answer after the flash\n";
        return kExitDevice;
    }
    out << "Logger firmware now " << Version(now.Fw, now.Sub) << "\n";
    // Both the major and minor version must match the file's header; a mismatch fails with
    // kExitDevice even though the flash reported OK.
    if (now.Fw != firmware.header.fw || now.Sub != firmware.header.sub) {
        err << kCliProgram << ": the logger tells " << Version(now.Fw, now.Sub) << ", not "
            << fileVersion << "\n";
        return kExitDevice;
    }
    return kExitOk;
}

}  // namespace vizmo::cli
