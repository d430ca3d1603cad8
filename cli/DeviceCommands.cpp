#include "cli/DeviceCommands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/IniLoad.h"
#include "base/DatePattern.h"
#include "base/NumberFormat.h"
#include "base/NumberParse.h"
#include "base/Strings.h"
#include "cli/ProgressDisplay.h"
#include "cli/SessionRunner.h"
#include "cli/SettingOptions.h"
#include "cli/WorkerOptions.h"
#include "link/D2X.h"
#include "link/D2xxBinding.h"
#include "link/LinkError.h"
#include "link/LinkFactory.h"
#include "link/SerialDiscovery.h"
#include "link/VCP.h"
#include "sim/Bus.h"
#include "sim/InProcessD2xx.h"
#include "sim/Scenario.h"
#include "store/Tdmd.h"

namespace vizmo::cli {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kProgram = "vizmo-cli";
constexpr const char* kDefaultScenario = "soil4";
constexpr int kDefaultWaitSeconds = 10;
// Once a logger has answered, its session reports every few seconds at
// most; a silence this long means the logger was taken away halfway.
constexpr auto kSilenceLimit = 30s;
// After a stop signal, how long a download may take to save what it read.
constexpr auto kSaveAfterStop = 15s;
constexpr int kInterruptedExit = 130;

// ---- Options -----------------------------------------------------------------

struct DeviceOptions {
    // Seconds to wait for the adapter and the first logger; 0 waits on.
    int waitSeconds = kDefaultWaitSeconds;
    bool waitGiven = false;
    bool verbose = false;
    int loggers = 1;
    bool continuous = false;
};

int ParseWhole(const std::string& name, const std::string& text, int low, int high) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value) || value < low || value > high)
        throw UsageError("option '--" + name + "' expects a whole number from " +
                         std::to_string(low) + " to " + std::to_string(high) + ", not '" + text +
                         "'");
    return value;
}

// One of a command's own options as it is read: its name, its value (taken
// from "=value" or the next word), and the check for an option that takes
// none.
struct OptionArg {
    std::string name;
    std::function<std::string()> value;
    std::function<void()> noValue;
};

// Reads a command's own options into `options`; `extra` takes the ones only
// that command knows and answers false for an unknown one.
void ParseDeviceArgs(const std::string& command, const std::vector<std::string>& args,
                     DeviceOptions& options, const std::function<bool(const OptionArg&)>& extra) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.starts_with("--"))
            throw UsageError("'" + command + "' takes no argument '" + arg + "'");
        const std::size_t equals = arg.find('=');
        OptionArg option;
        option.name = arg.substr(2, equals == std::string::npos ? arg.npos : equals - 2);
        std::optional<std::string> written;
        if (equals != std::string::npos) written = arg.substr(equals + 1);
        option.value = [&]() -> std::string {
            if (written) return *written;
            if (i + 1 >= args.size())
                throw UsageError("option '--" + option.name + "' needs a value");
            return args[++i];
        };
        option.noValue = [&] {
            if (written) throw UsageError("option '--" + option.name + "' takes no value");
        };
        if (option.name == "wait") {
            options.waitSeconds = ParseWhole(option.name, option.value(), 0, 24 * 3600);
            options.waitGiven = true;
        } else if (option.name == "verbose") {
            option.noValue();
            options.verbose = true;
        } else if (!extra || !extra(option)) {
            throw UsageError("'" + command + "' knows no option '--" + option.name + "'");
        }
    }
}

// ---- The link ------------------------------------------------------------------

struct DeviceLink {
    Thr::LinkFactory factory;
    int comPort = -1;
    bool simulated = false;
    // A serial link: the device it opens, and whether --port named it.
    bool serial = false;
    bool explicitPort = false;
    std::string serialDevice;
    std::string description;
};

std::string DescribeChoice(const LinkChoice& choice) {
    if (choice.kind == LinkChoice::Kind::D2xx) return "the D2XX driver";
    return "the serial port " +
           (choice.devicePath.empty() ? TVCP::PortDeviceName(choice.comPort) : choice.devicePath);
}

// Whether an adapter is there to be reached: the serial device exists, or
// the D2XX driver lists a device with the adapter's product description.
bool AdapterAttached(const LinkChoice& choice) {
    if (choice.kind == LinkChoice::Kind::Serial) {
        const TVCP probe =
            choice.devicePath.empty() ? TVCP(choice.comPort) : TVCP(choice.devicePath);
        return probe.DeviceExists();
    }
    const std::shared_ptr<D2xxBinding> binding = D2xxBinding::Process();
    std::uint32_t count = 0;
    if (binding->ListDevices(&count, nullptr, d2xx::kListNumberOnly) != d2xx::kOk) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        char description[64] = {};
        binding->ListDeviceByIndex(i, description, d2xx::kListByIndex | d2xx::kOpenByDescription);
        const std::string text(description, strnlen(description, sizeof description));
        if (text.find(kAdapterProductMark) != std::string::npos) return true;
    }
    return false;
}

std::optional<DeviceLink> ChooseDeviceLink(CommandContext& context) {
    const CommandLine& commandLine = context.commandLine();
    const TIniLoad& ini = context.Config();
    if (commandLine.simulate && commandLine.port)
        throw UsageError("--sim and --port cannot be used together");

    std::optional<std::string> scenario = commandLine.simulate;
    DeviceLink link;
    if (!scenario) {
        const std::string port = commandLine.port.value_or("");
        const LinkChoice choice = ChooseLink(ini.ComPort, port);
        if (!commandLine.simulateIfAbsent || AdapterAttached(choice)) {
            std::ostream& err = context.err();
            link.factory =
                MakeLinkFactory(port, [&err](const std::string& note) { err << note << "\n"; });
            link.comPort = ini.ComPort;
            link.serial = choice.kind == LinkChoice::Kind::Serial;
            link.explicitPort = !port.empty();
            link.serialDevice = choice.devicePath.empty() && link.serial
                                    ? TVCP::PortDeviceName(choice.comPort)
                                    : choice.devicePath;
            link.description = DescribeChoice(choice);
            return link;
        }
        context.err() << "No adapter attached: using the built-in simulator.\n";
        scenario = "";
    }

    const std::string name = scenario->empty() ? kDefaultScenario : *scenario;
    const std::string error = sim::LoadScenario(sim::TheBus(), name);
    if (!error.empty()) {
        context.err() << kProgram << ": scenario " << name << ": " << error << "\n";
        return std::nullopt;
    }
    link.factory = [](int) -> std::unique_ptr<TVirt> {
        return std::make_unique<TD2X>(std::make_shared<D2xxBinding>(sim::InProcessD2xxApi()));
    };
    link.simulated = true;
    link.description = "the built-in simulator (scenario " + name + ")";
    return link;
}

// The transport's own words for a serial device that cannot be opened;
// empty when it opens.
std::string SerialOpenError(const std::string& device) {
    TVCP probe(device);
    if (probe.DeviceExists()) return {};
    try {
        probe.StartCommunication();
        probe.CloseCommunication();
    } catch (const ELinkError& e) {
        return e.what();
    }
    return {};
}

// ---- Texts ---------------------------------------------------------------------

std::string KindText(TDeviceType type) {
    switch (type) {
        case TDeviceType::dVizmo3:
            return "third-generation soil logger";
        case TDeviceType::dVizmo4:
            return "fourth-generation soil logger";
        case TDeviceType::dVadlec:
            return "soil logger, customer variant";
        case TDeviceType::dTempOnly:
            return "thermometer-only logger";
        case TDeviceType::dAD:
        case TDeviceType::dAdMicro:
            return "dendrometer";
        case TDeviceType::d97:
            return "NB-IoT logger";
        default:
            return "logger of unknown kind";
    }
}

// What a report that tells of trouble means, for the reports that come
// without a text of their own; null for the reports that tell of none.
const char* TroubleText(TDevState state) {
    switch (state) {
        case TDevState::tSSTError:
            return "SST flash memory ERROR";
        case TDevState::tSStFastError:
            return "SST fast read flash memory ERROR";
        case TDevState::tFirmwareJrnError:
            return "Please flash JRN adapter";
        case TDevState::tOverFlowError:
            return "Data overflow, service needed !";
        case TDevState::tFlashZeroError:
            return "Flash memory, service needed !";
        case TDevState::tSuperBlockError:
            return "Superblock address wrong";
        case TDevState::tVadlecError:
            return "Read device in safe mode !";
        case TDevState::tQLTTooYoung:
            return "QLT unsupported: read device in safe mode !";
        case TDevState::tTimeError:
        case TDevState::tGetTimeError:
            return "Cannot read the logger's clock";
        case TDevState::tSetTimeError:
            return "Setting the logger's clock failed";
        case TDevState::tSetMeteoError:
            return "Setting the measuring mode failed";
        case TDevState::tSetLedError:
            return "Setting the LED failed";
        case TDevState::tError:
            return "Error";
        default:
            return nullptr;
    }
}

std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\r') continue;
        line += c == '\n' ? ' ' : c;
    }
    return Trim(line);
}

// The loops refuse adapters of this hardware below this firmware.
constexpr std::uint8_t kAdapterHardware = 0xD1;
constexpr std::uint8_t kAdapterFirmwareUsable = 0x25;

// The line to show for a report that tells of trouble; empty for the others.
std::string TroubleLine(TDevState state, const std::string& text, Thr& thr) {
    if (state == TDevState::tJrn24Error) {
        // Without a text it means either a missing adapter firmware file,
        // which needs nobody's attention here, or a firmware too old to use.
        if (!text.empty()) return OneLine(text);
        if (thr.AdapterHW() != kAdapterHardware || thr.AdapterFw() >= kAdapterFirmwareUsable)
            return {};
        return "the adapter's firmware $" + IntToHex(std::uint64_t{thr.AdapterFw()}, 2) +
               " is too old to read loggers; it needs $" +
               IntToHex(std::uint64_t{kAdapterFirmwareUsable}, 2) + " or newer";
    }
    const char* meaning = TroubleText(state);
    if (meaning == nullptr) return {};
    return text.empty() ? meaning : OneLine(text);
}

// Trouble that leaves a download's data file short or unwritten.
bool SpoilsDownload(TDevState state) {
    switch (state) {
        case TDevState::tSSTError:
        case TDevState::tFirmwareJrnError:
        case TDevState::tSuperBlockError:
        case TDevState::tOverFlowError:
        case TDevState::tFlashZeroError:
        case TDevState::tAdapterError:
        case TDevState::tError:
            return true;
        default:
            return false;
    }
}

// ---- A session ----------------------------------------------------------------

// What both commands follow of a session: the adapter, the logger in hand,
// the clock, trouble; when to give up waiting.
class DeviceSession : public SessionListener {
  public:
    DeviceSession(CommandContext& context, const DeviceLink& link, const DeviceOptions& options,
                  ProgressDisplay& progress)
        : context_(context), link_(link), options_(options), progress_(progress) {}

    void Attach(SessionRunner& runner) {
        runner_ = &runner;
        start_ = Clock::now();
    }

    void OnState(TDevState state, const std::string& text) override {
        Touch();
        Thr& thr = runner_->Worker();
        if (options_.verbose) {
            Note("[" + std::string(ToString(state)) + "] " + OneLine(text));
        } else if (state == TDevState::tBigMessage) {
            Note(OneLine(text));
        } else if (const std::string line = TroubleLine(state, text, thr); !line.empty()) {
            if (line != lastTrouble_) Note(std::string(kProgram) + ": " + line);
            lastTrouble_ = line;
        }
        switch (state) {
            case TDevState::tAdapterOK:
                adapterStarted_ = true;
                break;
            case TDevState::tAdapterError:
                // The simulator and a named device that is not there will
                // not change while we wait.
                if (link_.simulated ||
                    (link_.explicitPort && !TVCP(link_.serialDevice).DeviceExists()))
                    giveUp_ = true;
                break;
            case TDevState::tHead: {
                const TMereni info = thr.Info();
                const std::string serial = Trim(info.serial);
                if (!serial.empty() && serial != serial_) {
                    serial_ = serial;
                    ++loggersSeen_;
                    clockDifference_.reset();
                    OnLogger(info);
                }
                break;
            }
            case TDevState::tGetTimeOK:
                clockDifference_ = (thr.DeviceTime() - thr.UtcNow()) * 86400.0;
                break;
            default:
                break;
        }
        OnReport(state, text);
    }

    void OnStatusText(int, const std::string&) override { Touch(); }

    void OnWorkerError(const std::string& message) override {
        workerError_ = message;
        if (options_.verbose) Note("[error] " + message);
    }

    bool GaveUp() const { return giveUp_; }
    int LoggersSeen() const { return loggersSeen_; }

    Clock::time_point Deadline() const {
        if (options_.waitSeconds <= 0) return Clock::time_point::max();
        const auto wait = std::chrono::seconds(options_.waitSeconds);
        if (loggersSeen_ == 0) return start_ + wait;
        if (!DeadlineAfterLogger()) return Clock::time_point::max();
        return lastActivity_ + std::max<Clock::duration>(wait, kSilenceLimit);
    }

    // Why no logger was handled; the exit code.
    int ReportNoLogger(const std::string& adapterNumber) {
        std::ostream& err = context_.err();
        progress_.Clear();
        if (!adapterStarted_) {
            if (link_.serial) {
                const std::string open = SerialOpenError(link_.serialDevice);
                if (!open.empty()) err << kProgram << ": " << open << "\n";
            }
            err << kProgram << ": no adapter started on " << link_.description;
            if (!workerError_.empty()) err << " (" << workerError_ << ")";
            err << "\n";
            if (!link_.simulated)
                err << "Is the adapter plugged in? \"" << kProgram
                    << " doctor\" tells what stands in the way; \"--sim\" uses the built-in "
                       "simulator.\n";
            return 1;
        }
        err << kProgram << ": the adapter " << adapterNumber << " on " << link_.description
            << " is ready, but no logger answered";
        if (options_.waitSeconds > 0) err << " within " << options_.waitSeconds << " s";
        err << ".\nPut a logger on the adapter's platform.\n";
        return 1;
    }

    const std::optional<double>& ClockDifference() const { return clockDifference_; }

  protected:
    virtual void OnLogger(const TMereni& info) { (void)info; }
    virtual void OnReport(TDevState state, const std::string& text) {
        (void)state;
        (void)text;
    }
    // Whether the wait for the first logger's session to end is bounded.
    virtual bool DeadlineAfterLogger() const { return true; }

    void Note(const std::string& line) {
        progress_.Clear();
        context_.err() << line << "\n" << std::flush;
    }

    Thr& Worker() { return runner_->Worker(); }
    // The session said something: it is still going.
    void Touch() { lastActivity_ = Clock::now(); }

    CommandContext& context_;
    const DeviceLink& link_;
    const DeviceOptions& options_;
    ProgressDisplay& progress_;
    SessionRunner* runner_ = nullptr;
    std::string serial_;

  private:
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastActivity_ = Clock::now();
    bool adapterStarted_ = false;
    bool giveUp_ = false;
    int loggersSeen_ = 0;
    std::string workerError_;
    std::string lastTrouble_;
    std::optional<double> clockDifference_;
};

// ---- info -------------------------------------------------------------------------

class InfoSession : public DeviceSession {
  public:
    using DeviceSession::DeviceSession;
    bool Done() const { return done_ || GaveUp(); }

  protected:
    void OnReport(TDevState state, const std::string&) override {
        // With reading off, the read step is where a logger's session has
        // learnt all there is.
        if (state == TDevState::tReadData && LoggersSeen() > 0) done_ = true;
    }

  private:
    bool done_ = false;
};

void Row(std::ostream& out, const std::string& name, const std::string& value) {
    std::string line = name;
    line.resize(std::max<std::size_t>(line.size() + 1, 13), ' ');
    out << line << value << "\n";
}

std::string ClockText(const TMereni& info, const std::optional<double>& difference) {
    std::string text = FormatDateTime("yyyy-mm-dd hh:nn:ss", info.dateTime) + " UTC, zone " +
                       Format("%s%d h", info.gtm < 0 ? "-" : "+", std::abs(info.gtm));
    if (!difference) return text;
    const long long seconds = std::llround(*difference);
    if (seconds == 0) return text + "; in step with the computer's UTC clock";
    return text + "; " + std::to_string(std::llabs(seconds)) + " s " +
           (seconds > 0 ? "ahead of" : "behind") + " the computer's UTC clock";
}

void PrintInfo(std::ostream& out, Thr& thr, const std::optional<double>& clockDifference) {
    const TMereni info = thr.Info();
    Row(out, "Adapter", thr.CisloAdapteru() + "  (" + thr.AdapterVersion() + ")");
    std::string logger =
        Trim(info.serial) + "  " + info.DeviceName + ", " + KindText(info.DeviceType);
    if (info.blocked) logger += ", blocked";
    Row(out, "Logger", logger);
    Row(out, "Firmware",
        Format("%d.%.2d, hardware %d", int(info.fw), int(info.sub), int(info.hw)) +
            (info.striska.empty() ? "" : ", configuration " + info.striska));
    Row(out, "Clock", info.dateTime > 0 ? ClockText(info, clockDifference) : "not read");
    Row(out, "Values", info.Msg.empty() ? "not read" : info.Msg);
    const bool scanned = info.CapUsed > 0 || info.iCount > 0 || info.Battery > 0;
    Row(out, "Battery", scanned ? Format("%d %% (estimate)", int(info.Battery)) : "unknown");
    Row(out, "Memory used",
        scanned ? Format("%d %%", int(info.CapUsed)) : "unknown (no memory scan)");
    Row(out, "Mode", info.Modes.empty() ? "not read" : info.Modes);
    const bool lit = info.DeviceType == TDeviceType::dVizmo3 ||
                     info.DeviceType == TDeviceType::dVizmo4 || info.DeviceType == TDeviceType::d97;
    Row(out, "LED", lit ? (info.DiodeSet != 0 ? "on" : "off") : "none");
    if (info.Is97) Row(out, "NB-IoT", info.Full97.empty() ? info.St97s : info.Full97);
}

int InfoCommand(CommandContext& context) {
    StopSignals signals;
    DeviceOptions options;
    ParseDeviceArgs("info", context.args(), options, nullptr);
    TIniLoad& ini = context.Config();
    const std::optional<DeviceLink> link = ChooseDeviceLink(context);
    if (!link) return 1;

    // Nothing is saved, so no data folder is made.
    const fs::path folder = ini.ProgramFolder();
    Tdmd data;
    ConfigureDataModule(data, ini, folder);
    // Looking changes nothing: no read, no clock, mode, bookmark or firmware.
    ThrSettings settings = WorkerSettings(ini, folder);
    settings.ReadData = false;
    settings.SetupTime = false;
    settings.ChangeMode = false;
    settings.SetVadlecMode = false;
    settings.WorkingZero = false;
    settings.FlashFirmware = false;
    settings.ForceQLTFw = false;
    settings.ForceJRNFw = false;
    settings.FirmwarePassPhrase.clear();

    ProgressDisplay progress(context.err(), false);
    InfoSession session(context, *link, options, progress);
    SessionRunner runner(data, link->factory, link->comPort, settings);
    Thr& thr = runner.Worker();
    // The LED step makes the LED what the settings want; wanting what the
    // logger has keeps it as it is.
    thr.SetStepObserver([&thr](TDevState step) {
        if (step != TDevState::tSetLed) return;
        const bool lit = thr.Work().fInfo.DiodeSet != 0;
        thr.ModifySettings([lit](ThrSettings& s) { s.LedDiodeOff = !lit; });
    });
    session.Attach(runner);

    const SessionRunner::Outcome outcome = runner.Run(
        session, [&] { return session.Done(); }, [&] { return session.Deadline(); });
    if (outcome == SessionRunner::Outcome::Interrupted) {
        runner.Stop();
        context.err() << "Interrupted.\n";
        return kInterruptedExit;
    }
    if (outcome == SessionRunner::Outcome::Finished && !session.GaveUp()) {
        PrintInfo(context.out(), thr, session.ClockDifference());
        runner.Stop();
        return 0;
    }
    const std::string adapter = thr.CisloAdapteru();
    const bool loggerSeen = session.LoggersSeen() > 0;
    runner.Stop();
    if (loggerSeen) {
        context.err() << kProgram << ": the logger stopped answering before its session ended.\n";
        return 1;
    }
    return session.ReportNoLogger(adapter);
}

// ---- download ----------------------------------------------------------------------

class DownloadSession : public DeviceSession {
  public:
    DownloadSession(CommandContext& context, const DeviceLink& link, const DeviceOptions& options,
                    ProgressDisplay& progress)
        : DeviceSession(context, link, options, progress) {}

    bool Done() const {
        return GaveUp() || (!options_.continuous && finished_ >= options_.loggers);
    }
    bool Reading() const { return current_.reading && !current_.finished; }
    int Finished() const { return finished_; }
    int Failed() const { return failed_; }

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
        if (position < 0) {
            current_.end = -position;
        } else {
            current_.reached = position;
        }
        progress_.Progress(position);
        progress_.Show();
    }

    void OnMeasurement(const TMereni&) override {
        Touch();
        ++current_.records;
        if (!Reading()) return;
        progress_.SetRecords(current_.records);
        progress_.Show();
    }

  protected:
    bool DeadlineAfterLogger() const override { return finished_ == 0 && !current_.reading; }

    void OnLogger(const TMereni& info) override {
        current_ = Current{};
        current_.serial = serial_;
        progress_.Clear();
        context_.out() << "Logger " << serial_ << ": " << info.DeviceName << ", "
                       << KindText(info.DeviceType) << "\n"
                       << std::flush;
    }

    void OnReport(TDevState state, const std::string& text) override {
        if (SpoilsDownload(state) && current_.reading && !current_.finished) {
            const char* meaning = TroubleText(state);
            current_.trouble.push_back(!text.empty()        ? OneLine(text)
                                       : meaning != nullptr ? meaning
                                                            : std::string(ToString(state)));
        }
        switch (state) {
            case TDevState::tStartReadData:
                current_.reading = true;
                current_.records = 0;
                current_.fileBefore = Worker().DataFile();
                Note("Reading logger " + serial_ + " ...");
                progress_.Begin();
                break;
            case TDevState::tReadOK:
                if (Reading()) Finish(true);
                break;
            case TDevState::tReadData:
            case TDevState::tSeekToDate:
                if (!text.empty()) current_.lastText = OneLine(text);
                break;
            case TDevState::tFinal:
                // The logger's session ended without a read.
                if (!current_.serial.empty() && !current_.reading && !current_.finished)
                    Finish(false);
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
        std::string fileBefore;
        std::string lastText;
        std::vector<std::string> trouble;
        std::uint64_t records = 0;
        // The end pointer and the last address the download got to, as its
        // progress tells them; -1 until told.
        int end = -1;
        int reached = -1;
    };

    void Finish(bool read) {
        progress_.SetRecords(current_.records);
        progress_.End();
        current_.finished = true;
        ++finished_;
        Thr& thr = Worker();
        std::string file;
        std::uint64_t records = 0;
        bool written = false;
        if (read) {
            file = thr.DataFile();
            std::error_code ec;
            written = !file.empty() && file != current_.fileBefore && fs::exists(file, ec);
            records = thr.Info().iCount;
            // A download that ends early (the adapter unplugged, the logger
            // taken away, too many empty answers) still saves what it read;
            // only its progress tells that it did not get to the end.
            if (current_.reached >= 0 && current_.reached < current_.end)
                current_.trouble.push_back(
                    Format("the memory was read up to $%s of $%s",
                           IntToHex(static_cast<std::uint64_t>(current_.reached), 6),
                           IntToHex(static_cast<std::uint64_t>(current_.end), 6)));
        }
        std::ostream& out = context_.out();
        if (written) out << "Data file: " << file << "\nRecords: " << records << "\n" << std::flush;
        const bool ok = written && current_.trouble.empty();
        if (!ok) {
            ++failed_;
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
        if (options_.continuous || finished_ < options_.loggers)
            Note("Waiting for the next logger (Ctrl+C ends) ...");
    }

    Current current_;
    int finished_ = 0;
    int failed_ = 0;
};

int DownloadCommand(CommandContext& context) {
    StopSignals signals;
    TIniLoad& ini = context.Config();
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
        } else if (name == "out") {
            const std::string folder = option.value();
            if (folder.empty()) throw UsageError("option '--out' needs a folder");
            ini.SaveFolder = fs::absolute(folder).lexically_normal().string();
        } else if (name == "loggers") {
            options.loggers = ParseWhole(name, option.value(), 1, 1000000);
        } else if (name == "continuous") {
            options.continuous = true;
        } else {
            return false;
        }
        return true;
    });
    // Handling every logger that comes waits for the first one too.
    if (options.continuous && !options.waitGiven) options.waitSeconds = 0;

    const std::optional<DeviceLink> link = ChooseDeviceLink(context);
    if (!link) return 1;

    std::string note;
    const fs::path folder = DataFolder(ini, note);
    if (!note.empty()) context.err() << kProgram << ": " << note << "\n";
    Tdmd data;
    ConfigureDataModule(data, ini, folder);
    ThrSettings settings = WorkerSettings(ini, folder);
    // A download is what was asked for, whatever the configuration says.
    settings.ReadData = true;
    context.out() << "Data folder: " << folder.string() << "\n" << std::flush;

    ProgressDisplay progress(context.err(), ErrorStreamIsTerminal(context.err()));
    DownloadSession session(context, *link, options, progress);
    SessionRunner runner(data, link->factory, link->comPort, settings);
    Thr& thr = runner.Worker();
    session.Attach(runner);

    SessionRunner::Outcome outcome = runner.Run(
        session, [&] { return session.Done(); }, [&] { return session.Deadline(); });
    if (outcome == SessionRunner::Outcome::Interrupted) {
        if (session.Reading()) {
            context.err() << "Stopping: the download ends and keeps what it has read ...\n";
            session.MarkInterrupted();
            thr.RestartLoop();
            const auto until = Clock::now() + kSaveAfterStop;
            runner.Run(
                session,
                [&] {
                    return !session.Reading() || thr.DevState() == TDevState::tWaitForChangeSerial;
                },
                [&] { return until; });
            session.FinishIfPending();
        }
        runner.Stop();
        context.err() << "Interrupted.\n";
        return kInterruptedExit;
    }

    const std::string adapter = thr.CisloAdapteru();
    runner.Stop();
    if (session.Finished() == 0) {
        if (session.LoggersSeen() > 0) {
            context.err() << kProgram << ": the logger stopped answering before it was read.\n";
            return 1;
        }
        return session.ReportNoLogger(adapter);
    }
    if (outcome != SessionRunner::Outcome::Finished || session.GaveUp()) return 1;
    return session.Failed() == 0 ? 0 : 1;
}

}  // namespace

void AddDeviceCommands(CommandRegistry& commands) {
    commands.Add({"info",
                  "show the adapter and the first logger it finds: [--wait SECONDS] [--verbose]",
                  InfoCommand});
    commands.Add({"download",
                  "read a logger's memory into a data file: [--all | --from-bookmark | "
                  "--from-date YYYY-MM-DD] [--safe] [--out DIR] [--loggers N | --continuous] "
                  "[--wait SECONDS] [--verbose]",
                  DownloadCommand});
}

}  // namespace vizmo::cli
