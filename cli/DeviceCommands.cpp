#include "cli/DeviceCommands.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/Configuration.h"
#include "app/SessionRunner.h"
#include "app/WorkerSetup.h"
#include "base/NumberFormat.h"
#include "base/Strings.h"
#include "cli/DeviceSession.h"
#include "cli/ProgressDisplay.h"
#include "cli/SettingOptions.h"
#include "cli/StopSignals.h"
#include "store/DataStore.h"

namespace vizmo::cli {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kProgram = kCliProgram;
// After a stop signal, how long a download may take to save what it read.
constexpr auto kSaveAfterStop = 15s;

// Trouble that leaves a download's data file short or unwritten, of which
// DeviceTrouble is what the logger or the adapter said wrongly, rather than
// a download cut short (unplugged, interrupted, a failed file).
bool DeviceTrouble(DeviceState state) {
    switch (state) {
        case DeviceState::tSSTError:
        case DeviceState::tFirmwareJrnError:
        case DeviceState::tSuperBlockError:
        case DeviceState::tOverFlowError:
        case DeviceState::tFlashZeroError:
            return true;
        default:
            return false;
    }
}

bool SpoilsDownload(DeviceState state) {
    return DeviceTrouble(state) || state == DeviceState::tAdapterError ||
           state == DeviceState::tError;
}

// ---- info -------------------------------------------------------------------------

class InfoSession : public DeviceSession {
  public:
    using DeviceSession::DeviceSession;
    bool Done() const { return done_ || GaveUp() || LoggerGivenUp(); }

  protected:
    void OnReport(DeviceState state, const std::string&) override {
        // With reading off, the read step is where a logger's session has
        // learnt all there is.
        if (state == DeviceState::tReadData && LoggersSeen() > 0) done_ = true;
    }

  private:
    bool done_ = false;
};

void PrintInfo(std::ostream& out, Worker& thr, const std::optional<double>& clockDifference) {
    const WorkerView view = thr.View();
    const Measurement& info = view.info;
    Row(out, "Adapter", view.adapterNumber + "  (" + view.adapterVersion + ")");
    // Every text here came from the logger.
    std::string logger = EscapeUnprintable(Trim(info.serial)) + "  " +
                         EscapeUnprintable(info.DeviceName) + ", " + KindText(info.DeviceType);
    if (info.blocked) logger += ", blocked";
    Row(out, "Logger", logger);
    Row(out, "Firmware",
        Format("%d.%.2d, hardware %d", int(info.fw), int(info.sub), int(info.hw)) +
            (info.configWord.empty() ? ""
                                     : ", configuration " + EscapeUnprintable(info.configWord)));
    Row(out, "Clock", info.dateTime > 0 ? ClockText(info, clockDifference) : "not read");
    Row(out, "Values", info.Msg.empty() ? "not read" : EscapeUnprintable(info.Msg));
    const bool scanned = info.CapUsed > 0 || info.iCount > 0 || info.Battery > 0;
    Row(out, "Battery", scanned ? Format("%d %% (estimate)", int(info.Battery)) : "unknown");
    Row(out, "Memory used",
        scanned ? Format("%d %%", int(info.CapUsed)) : "unknown (no memory scan)");
    Row(out, "Mode", info.Modes.empty() ? "not read" : EscapeUnprintable(info.Modes));
    Row(out, "LED", HasLed(info.DeviceType) ? (info.DiodeSet != 0 ? "on" : "off") : "none");
    if (info.Is97)
        Row(out, "NB-IoT", EscapeUnprintable(info.Full97.empty() ? info.St97s : info.Full97));
}

int InfoCommand(CommandContext& context) {
    StopSignals signals;
    DeviceOptions options;
    ParseDeviceArgs("info", context.args(), options, nullptr);
    Configuration& ini = context.Config();
    const std::optional<DeviceLink> link = ChooseDeviceLink(context);
    if (!link) return kExitUsage;

    // Nothing is saved, so no data folder is made.
    const fs::path folder = ini.ProgramFolder();
    DataStore data;
    ConfigureDataStore(data, ini, folder);
    // Looking changes nothing: no read, no clock, mode, bookmark or firmware.
    WorkerSettings settings = MakeWorkerSettings(ini, folder);
    LookOnly(settings);

    ProgressDisplay progress(context.err(), false);
    InfoSession session(context, *link, options, progress);
    SessionRunner runner(data, link->factory, link->comPort, settings);
    runner.SetStopCheck(StopSignals::Take);
    Worker& thr = runner.TheWorker();
    KeepLedAsItIs(thr);
    PrepareWorker(context, thr);
    session.Attach(runner);

    const SessionRunner::Outcome outcome = runner.Run(
        session, [&] { return session.Done(); }, [&] { return session.Deadline(); });
    if (outcome == SessionRunner::Outcome::Interrupted) {
        runner.Stop();
        context.err() << "Interrupted.\n";
        return kExitInterrupted;
    }
    if (outcome == SessionRunner::Outcome::Finished && !session.GaveUp() &&
        !session.LoggerGivenUp()) {
        PrintInfo(context.out(), thr, session.ClockDifference());
        runner.Stop();
        return kExitOk;
    }
    const std::string adapter = thr.AdapterNumber();
    const bool loggerSeen = session.LoggersSeen() > 0;
    const bool unreadable = session.LoggerGivenUp() ||
                            (outcome == SessionRunner::Outcome::TimedOut && session.Stalled());
    runner.Stop();
    if (unreadable) return session.ReportUnreadable();
    if (loggerSeen) {
        context.err() << kProgram << ": the logger stopped answering before its session ended.\n";
        return kExitNoLogger;
    }
    return session.ReportNoLogger(adapter);
}

// ---- download and watch ------------------------------------------------------------

// How a run of the session loop reports its loggers.
struct DownloadStyle {
    // One line per data file ("Data file: PATH (N records)") instead of a
    // line for the file and one for its records.
    bool oneLine = false;
    // The configuration switched reading off: a logger is handled once its
    // session got to the read step.
    bool readingOff = false;
};

class DownloadSession : public DeviceSession {
  public:
    DownloadSession(CommandContext& context, const DeviceLink& link, const DeviceOptions& options,
                    ProgressDisplay& progress, DownloadStyle style = {})
        : DeviceSession(context, link, options, progress), style_(style) {}

    bool Done() const {
        return GaveUp() || (!options_.continuous && finished_ >= options_.loggers);
    }
    bool Reading() const { return current_.reading && !current_.finished; }
    int Finished() const { return finished_; }
    int Failed() const { return failed_; }
    // Failed loggers whose failure the logger or the adapter caused.
    int DeviceFailures() const { return deviceFailed_; }

    // A stop signal came while reading: the worker is asked to end the
    // download, which keeps what it read.
    void MarkInterrupted() { current_.trouble.push_back("interrupted"); }
    // Ends the logger in hand when the worker never said so.
    void FinishIfPending() {
        if (Reading()) Finish(true);
    }

    void OnProgress(int position) override {
        Touch();
        if (!Reading()) return;
        if (position >= 0) {
            if (position > current_.reached) MadeProgress();
            current_.reached = position;
        }
        progress_.Progress(position);
        progress_.Show();
    }

    void OnMeasurement(const Measurement&) override {
        Touch();
        MadeProgress();
        ++current_.records;
        if (!Reading()) return;
        progress_.SetRecords(current_.records);
        progress_.Show();
    }

    // The logger in hand answers, but its session gets nowhere (or, before
    // any logger, something answers that is none): says so, and ends the
    // logger's handling, a download keeping what it read. False when there
    // was no logger to end.
    bool EndUnreadable(SessionRunner& runner) {
        if (!InSession()) {
            ReportUnreadable();
            return false;
        }
        current_.trouble.push_back(kUnreadableText);
        current_.deviceTrouble = true;
        Worker& thr = TheWorker();
        thr.RestartLoop();
        if (Reading()) {
            const auto until = Clock::now() + kSaveAfterStop;
            runner.Run(
                *this,
                [&] { return !Reading() || thr.DevState() == DeviceState::tWaitForChangeSerial; },
                [&] { return until; });
            FinishIfPending();
        } else {
            Finish(false);
        }
        return true;
    }

  protected:
    bool DeadlineAfterLogger() const override { return finished_ == 0 && !current_.reading; }
    bool InSession() const override { return !current_.serial.empty() && !current_.finished; }

    void OnLogger(const Measurement& info) override {
        current_ = Current{};
        current_.serial = serial_;
        progress_.Clear();
        context_.out() << "Logger " << EscapeUnprintable(serial_) << ": "
                       << EscapeUnprintable(info.DeviceName) << ", " << KindText(info.DeviceType)
                       << "\n"
                       << std::flush;
    }

    void OnLoggerGivenUp() override {
        if (!InSession()) return;
        current_.trouble.push_back(kUnreadableText);
        current_.deviceTrouble = true;
        Finish(current_.reading);
    }

    void OnReport(DeviceState state, const std::string& text) override {
        if (SpoilsDownload(state) && current_.reading && !current_.finished) {
            current_.deviceTrouble |= DeviceTrouble(state);
            const char* meaning = TroubleText(state);
            current_.trouble.push_back(!text.empty()        ? OneLine(text)
                                       : meaning != nullptr ? meaning
                                                            : std::string(ToString(state)));
        }
        switch (state) {
            case DeviceState::tStartReadData:
                current_.reading = true;
                current_.records = 0;
                Note("Reading logger " + serial_ + " ...");
                progress_.Begin();
                break;
            case DeviceState::tReadOK:
                if (Reading()) Finish(true);
                break;
            case DeviceState::tReadFailed:
                if (!text.empty()) current_.lastText = OneLine(text);
                // A read did start: what it reached and what the logger
                // answered still tell why it saved nothing.
                if (Reading()) Finish(true);
                break;
            case DeviceState::tReadData:
                if (style_.readingOff && !current_.serial.empty() && !current_.finished) {
                    // The loop would handle the same logger again and
                    // again; it is done with, as the window's Esc does.
                    TheWorker().RestartLoop();
                    Handled();
                    break;
                }
                [[fallthrough]];
            case DeviceState::tSeekToDate:
                if (!text.empty()) current_.lastText = OneLine(text);
                break;
            case DeviceState::tFinal:
                // The logger's session ended without a read, or a read ended
                // without saving anything (the adapter refused it).
                if (!current_.serial.empty() && !current_.finished) Finish(current_.reading);
                break;
            default:
                break;
        }
    }

  private:
    struct Current {
        std::string serial;
        bool reading = false;
        bool finished = false;
        std::string lastText;
        std::vector<std::string> trouble;
        bool deviceTrouble = false;
        std::uint64_t records = 0;
        // The last address the download got to, as its progress tells it
        // (whether it still moves); -1 until told.
        int reached = -1;
    };

    void Finish(bool read) {
        NextLogger();
        current_.finished = true;
        ++finished_;
        Worker& thr = TheWorker();
        std::string file;
        std::uint64_t records = 0;
        bool written = false;
        if (read) {
            file = thr.DataFile();
            std::error_code ec;
            // The worker forgets the last file before it starts a read and
            // closes a read without a file with tReadFailed, so a file named
            // here is this read's, however late this report is handled.
            written = !file.empty() && fs::exists(file, ec);
            records = thr.Info().iCount;
        }
        // The end of a read can overtake its last records on their way
        // through the queue; the saved file's count is the final one.
        progress_.SetRecords(written ? records : current_.records);
        progress_.End();
        if (read) {
            // A download that ends early (the adapter unplugged, the logger
            // taken away, too many empty answers) still saves what it read;
            // the worker's account of the read tells that it did not get to
            // the end. One that never learnt the end pointer read nothing,
            // and its last word says why.
            const ReadOutcome outcome = thr.LastRead();
            if (!outcome.complete && outcome.end > 0)
                current_.trouble.push_back(Format("the memory was read up to $%s of $%s",
                                                  IntToHex(std::uint64_t{outcome.reached}, 6),
                                                  IntToHex(std::uint64_t{outcome.end}, 6)));
            // Cut short among answers that could not be read: the logger's.
            if (!current_.trouble.empty() && Unreadable() &&
                std::find(current_.trouble.begin(), current_.trouble.end(), kUnreadableText) ==
                    current_.trouble.end()) {
                current_.trouble.push_back(kUnreadableText);
                current_.deviceTrouble = true;
            }
        }
        std::ostream& out = context_.out();
        if (written && style_.oneLine)
            out << "Data file: " << file << " (" << records << " records)\n" << std::flush;
        else if (written)
            out << "Data file: " << file << "\nRecords: " << records << "\n" << std::flush;
        const bool ok = written && current_.trouble.empty();
        if (!ok) {
            ++failed_;
            if (current_.deviceTrouble) ++deviceFailed_;
            std::string why;
            for (const std::string& t : current_.trouble) why += (why.empty() ? "" : "; ") + t;
            if (why.empty())
                why = current_.lastText.empty() ? "no data file was written" : current_.lastText;
            context_.err() << kProgram << ": "
                           << (written ? "the data file of logger " + current_.serial +
                                             " is incomplete: "
                                       : "logger " + current_.serial + " was not read: ")
                           << why << "\n";
        }
        WaitingForNext();
    }

    // A logger handled without a read.
    void Handled() {
        NextLogger();
        current_.finished = true;
        ++finished_;
        WaitingForNext();
    }

    void WaitingForNext() {
        if (options_.continuous || finished_ < options_.loggers)
            Note("Waiting for the next logger (Ctrl+C ends) ...");
    }

    const DownloadStyle style_;
    Current current_;
    int finished_ = 0;
    int failed_ = 0;
    int deviceFailed_ = 0;
};

// Takes a command's own --out: the data folder, from the current folder.
bool TakeOutFolder(const OptionArg& option, Configuration& ini) {
    if (option.name != "out") return false;
    const std::string folder = option.value();
    if (folder.empty()) throw UsageError("option '--out' needs a folder");
    ini.SaveFolder = fs::absolute(folder).lexically_normal().string();
    return true;
}

// The session loop over the loggers put on the adapter one after another,
// saving what it reads: download (reading whatever the configuration says)
// and watch (everything as configured, one line per logger and data file).
int RunLoggers(CommandContext& context, Configuration& ini, const DeviceOptions& options,
               bool watch) {
    const std::optional<DeviceLink> link = ChooseDeviceLink(context);
    if (!link) return kExitUsage;

    std::string note;
    const fs::path folder = DataFolder(ini, note);
    if (!note.empty()) context.err() << kProgram << ": " << note << "\n";
    DataStore data;
    ConfigureDataStore(data, ini, folder);
    WorkerSettings settings = MakeWorkerSettings(ini, folder);
    // A download is what was asked for, whatever the configuration says.
    if (!watch) settings.ReadData = true;
    context.out() << "Data folder: " << folder.string() << "\n" << std::flush;

    ProgressDisplay progress(context.err(), ErrorStreamIsTerminal(context.err()));
    DownloadSession session(context, *link, options, progress,
                            DownloadStyle{watch, !settings.ReadData});
    SessionRunner runner(data, link->factory, link->comPort, settings);
    runner.SetStopCheck(StopSignals::Take);
    Worker& thr = runner.TheWorker();
    PrepareWorker(context, thr);
    session.Attach(runner);

    SessionRunner::Outcome outcome = SessionRunner::Outcome::Finished;
    for (;;) {
        outcome = runner.Run(
            session, [&] { return session.Done(); }, [&] { return session.Deadline(); });
        if (outcome != SessionRunner::Outcome::TimedOut || !session.Stalled()) break;
        // A run that handles loggers as they come goes on with the next.
        if (!session.EndUnreadable(runner) && !options.continuous) {
            runner.Stop();
            return kExitDevice;
        }
    }
    if (outcome == SessionRunner::Outcome::Interrupted) {
        if (session.Reading()) {
            context.err() << "Stopping: the download ends and keeps what it has read ...\n";
            session.MarkInterrupted();
            thr.RestartLoop();
            const auto until = Clock::now() + kSaveAfterStop;
            runner.Run(
                session,
                [&] {
                    return !session.Reading() ||
                           thr.DevState() == DeviceState::tWaitForChangeSerial;
                },
                [&] { return until; });
            session.FinishIfPending();
        }
        runner.Stop();
        context.err() << "Interrupted.\n";
        return kExitInterrupted;
    }

    const std::string adapter = thr.AdapterNumber();
    runner.Stop();
    if (session.Finished() == 0) {
        if (session.LoggersSeen() > 0) {
            context.err() << kProgram << ": the logger stopped answering before it was read.\n";
            return kExitNoLogger;
        }
        return session.ReportNoLogger(adapter);
    }
    if (session.DeviceFailures() > 0) return kExitDevice;
    if (outcome != SessionRunner::Outcome::Finished || session.GaveUp()) return kExitFailed;
    return session.Failed() == 0 ? kExitOk : kExitFailed;
}

int DownloadCommand(CommandContext& context) {
    StopSignals signals;
    Configuration& ini = context.Config();
    // Where a read starts, as the setting options put it.
    const auto readFrom = [&ini](const char* where) {
        FindSettingOption("read-from")->apply(ini, where);
    };
    DeviceOptions options;
    ParseDeviceArgs("download", context.args(), options, [&](const OptionArg& option) {
        const std::string& name = option.name;
        if (name == "all" || name == "from-bookmark" || name == "safe" || name == "continuous")
            option.noValue();
        if (name == "all") {
            readFrom("all");
        } else if (name == "from-bookmark") {
            readFrom("bookmark");
        } else if (name == "from-date") {
            const std::string date = option.value();
            try {
                FindSettingOption("read-date")->apply(ini, date);
            } catch (const UsageError&) {
                throw UsageError("option '--from-date' expects a date as YYYY-MM-DD, not '" + date +
                                 "'");
            }
            readFrom("date");
        } else if (name == "safe") {
            ini.SafeMode = true;
        } else if (name == "loggers") {
            options.loggers = ParseWhole(name, option.value(), 1, 1000000);
        } else if (name == "continuous") {
            options.continuous = true;
        } else {
            return TakeOutFolder(option, ini);
        }
        return true;
    });
    // Handling every logger that comes waits for the first one too.
    if (options.continuous && !options.waitGiven) options.waitSeconds = 0;
    return RunLoggers(context, ini, options, false);
}

int WatchCommand(CommandContext& context) {
    StopSignals signals;
    Configuration& ini = context.Config();
    DeviceOptions options;
    options.continuous = true;
    options.waitSeconds = 0;
    ParseDeviceArgs("watch", context.args(), options,
                    [&](const OptionArg& option) { return TakeOutFolder(option, ini); });
    return RunLoggers(context, ini, options, true);
}

}  // namespace

void AddDeviceCommands(CommandRegistry& commands) {
    commands.Add({"info",
                  "show the adapter and the first logger it finds: [--wait SECONDS] [--stall "
                  "SECONDS] [--verbose]",
                  InfoCommand});
    commands.Add({"download",
                  "read a logger's memory into a data file: [--all | --from-bookmark | "
                  "--from-date YYYY-MM-DD] [--safe] [--out DIR] [--loggers N | --continuous] "
                  "[--wait SECONDS] [--stall SECONDS] [--verbose]",
                  DownloadCommand});
    commands.Add({"watch",
                  "handle every logger put on the adapter as configured (read, clock, mode, "
                  "LED), until Ctrl+C: [--out DIR] [--wait SECONDS] [--stall SECONDS] [--verbose]",
                  WatchCommand});
}

}  // namespace vizmo::cli
