/*
 * Holds what the device commands share: parsing their own options, choosing the link, turning
 * worker reports into one-line texts, and the DeviceSession listener. Attach must come before any
 * report, because OnState and CountUnreadable reach the worker through the runner. Each report
 * refreshes activity and the count of unreadable answers, prints trouble once per state, and
 * records adapter start, adapter refusal and a new logger's identity. Each completing step counts
 * as progress once per logger. Deadline and Stalled combine --wait, the silence limit and --stall
 * into when waiting ends. ReportNoLogger and ReportUnreadable turn the outcome into a message and
 * an exit code.
 */
#include "cli/DeviceSession.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <utility>

#include "app/Configuration.h"
#include "app/GlobalOptions.h"
#include "base/DatePattern.h"
#include "base/NumberFormat.h"
#include "base/NumberParse.h"
#include "base/Strings.h"
#include "link/AdapterLink.h"
#include "link/LinkError.h"
#include "link/SerialTransport.h"

namespace vizmo::cli {

namespace {

using namespace std::chrono_literals;

constexpr const char* kProgram = kCliProgram;
// Once a logger has answered, its session reports every few seconds at
// most; a silence this long means the logger was taken away halfway.
constexpr auto kSilenceLimit = 30s;

// The loops refuse adapters of this hardware below this firmware.
constexpr std::uint8_t kAdapterHardware = 0xD1;
// Compared as bytes: on hardware 0xD1, firmware 0x24 is refused and 0x25 is accepted; adapters of
// any other hardware are never refused here.
constexpr std::uint8_t kAdapterFirmwareUsable = 0x25;

// The transport's own words for a serial device that cannot be opened;
// empty when it opens.
std::string SerialOpenError(const std::string& device) {
    // An existing device gives no text at once. Otherwise the transport is moved into a throwaway
    // link, only so that its LinkError text can be caught; a start that succeeds also gives an
    // empty text.
    auto transport = std::make_unique<SerialTransport>(device);
    if (transport->DeviceExists()) return {};
    AdapterLink probe(std::move(transport));
    try {
        probe.StartCommunication();
        probe.CloseCommunication();
    } catch (const LinkError& e) {
        return e.what();
    }
    return {};
}

}  // namespace

// ---- Options ----------------------------------------------------------------

int ParseWhole(const std::string& name, const std::string& text, int low, int high) {
    // TryStrToInt fails on text that is no number; a number outside [low, high] fails too, so
    // "--stall=0" (low is 1) throws a UsageError naming the range.
    std::int32_t value = 0;
    if (!TryStrToInt(text, value) || value < low || value > high)
        throw UsageError("option '--" + name + "' expects a whole number from " +
                         std::to_string(low) + " to " + std::to_string(high) + ", not '" + text +
                         "'");
    return value;
}

void ParseDeviceArgs(const std::string& command, const std::vector<std::string>& args,
                     DeviceOptions& options, const std::function<bool(const OptionArg&)>& extra,
                     const std::function<void(const std::string&)>& word) {
    // The index can also be moved on inside option.value, when that lambda takes the next argument
    // as the option's value.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" or a negative number is a word, not an option.
        if (!arg.starts_with("--")) {
            // Without a word callback, any plain argument is wrong usage.
            if (!word) throw UsageError("'" + command + "' takes no argument '" + arg + "'");
            word(arg);
            continue;
        }
        const std::size_t equals = arg.find('=');
        OptionArg option;
        // Everything after "--" up to any "=" is the name: "--wait=5" gives the name "wait" and
        // the written value "5", while "--verbose" gives the name "verbose" and no written value.
        option.name = arg.substr(2, equals == std::string::npos ? arg.npos : equals - 2);
        std::optional<std::string> written;
        if (equals != std::string::npos) written = arg.substr(equals + 1);
        // The lambdas capture i, written and option by reference, so they are valid only during
        // this iteration; extra must use them at once and not keep them. Without "=value", calling
        // value consumes the next argument, so "--wait 5" steps i past "5".
        option.value = [&]() -> std::string {
            if (written) return *written;
            // A valueless option as the last argument, e.g. a trailing "--wait", is wrong usage.
            if (i + 1 >= args.size())
                throw UsageError("option '--" + option.name + "' needs a value");
            return args[++i];
        };
        // Rejects a written value on a flag, e.g. "--verbose=1".
        option.noValue = [&] {
            if (written) throw UsageError("option '--" + option.name + "' takes no value");
        };
        // --wait accepts 0, which the header says means waiting on; --stall needs at least 1.
        // waitGiven records that --wait was set explicitly rather than left at its default.
        if (option.name == "wait") {
            options.waitSeconds = ParseWhole(option.name, option.value(), 0, 24 * 3600);
            options.waitGiven = true;
        } else if (option.name == "stall") {
            options.stallSeconds = ParseWhole(option.name, option.value(), 1, 24 * 3600);
        } else if (option.name == "verbose") {
            option.noValue();
            options.verbose = true;
        } else if (!extra || !extra(option)) {
            throw UsageError("'" + command + "' knows no option '--" + option.name + "'");
        }
    }
}

// ---- The link -----------------------------------------------------------------

std::optional<DeviceLink> ChooseDeviceLink(CommandContext& context) {
    const CommandLine& commandLine = context.commandLine();
    const LinkRequest request = MakeLinkRequest(commandLine);
    std::ostream& err = context.err();
    std::string error;
    // Each note from the link choice goes to the error stream on its own line. On failure, the
    // error text is printed once with the program prefix.
    std::optional<DeviceLink> link = vizmo::ChooseDeviceLink(
        context.Config(), request, [&err](const std::string& note) { err << note << "\n"; }, error);
    if (!link) context.err() << kProgram << ": " << error << "\n";
    return link;
}

// ---- Texts ----------------------------------------------------------------------

std::string KindText(LoggerKind type) {
    // The two dendrometer kinds share one text; any kind not listed falls to the default.
    switch (type) {
        case LoggerKind::dVizmo3:
            return "third-generation soil logger";
        case LoggerKind::dVizmo4:
            return "fourth-generation soil logger";
        case LoggerKind::dVadlec:
            return "soil logger, customer variant";
        case LoggerKind::dTempOnly:
            return "thermometer-only logger";
        case LoggerKind::dAD:
        case LoggerKind::dAdMicro:
            return "dendrometer";
        case LoggerKind::d97:
            return "NB-IoT logger";
        default:
            return "logger of unknown kind";
    }
}

// A null result is what TroubleLine takes to mean "no trouble". tJrn24Error is deliberately
// absent, because TroubleLine handles it first.
const char* TroubleText(DeviceState state) {
    switch (state) {
        case DeviceState::tSSTError:
            return "SST flash memory ERROR";
        case DeviceState::tSStFastError:
            return "SST fast read flash memory ERROR";
        case DeviceState::tFirmwareJrnError:
            return "Please flash JRN adapter";
        case DeviceState::tOverFlowError:
            return "Data overflow, service needed !";
        case DeviceState::tFlashZeroError:
            return "Flash memory, service needed !";
        case DeviceState::tSuperBlockError:
            return "Superblock address wrong";
        case DeviceState::tVadlecError:
            return "Read device in safe mode !";
        case DeviceState::tQLTTooYoung:
            return "QLT unsupported: read device in safe mode !";
        case DeviceState::tTimeError:
        case DeviceState::tGetTimeError:
            return "Cannot read the logger's clock";
        case DeviceState::tSetTimeError:
            return "Setting the logger's clock failed";
        case DeviceState::tSetMeteoError:
            return "Setting the measuring mode failed";
        case DeviceState::tSetLedError:
            return "Setting the LED failed";
        case DeviceState::tError:
            return "Error";
        default:
            return nullptr;
    }
}

// "OK\r\nDONE\n" becomes "OK DONE ", then is trimmed to "OK DONE" before unprintable bytes are
// escaped.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\r') continue;
        line += c == '\n' ? ' ' : c;
    }
    // Texts quote what devices answered, which may be any bytes.
    return EscapeUnprintable(Trim(line));
}

std::string TroubleLine(DeviceState state, const std::string& text, Worker& thr) {
    if (state == DeviceState::tJrn24Error) {
        // Without a text it means either a missing adapter firmware file,
        // which needs nobody's attention here, or a firmware too old to use.
        if (!text.empty()) return OneLine(text);
        // This is empty for any other hardware, or for firmware at or above the bound. So a
        // text-less report from a usable adapter prints nothing and does not mark the adapter
        // refused.
        if (thr.AdapterHW() != kAdapterHardware || thr.AdapterFw() >= kAdapterFirmwareUsable)
            return {};
        return "the adapter's firmware $" + IntToHex(std::uint64_t{thr.AdapterFw()}, 2) +
               " is too old to read loggers; it needs $" +
               IntToHex(std::uint64_t{kAdapterFirmwareUsable}, 2) + " or newer";
    }
    const char* meaning = TroubleText(state);
    if (meaning == nullptr) return {};
    // This report's text is the mode code alone.
    if (state == DeviceState::tSetMeteoError)
        return std::string(meaning) + (text.empty() ? "" : " (mode $" + OneLine(text) + ")");
    // A report that has its own text shows that text instead of the fixed meaning.
    return text.empty() ? meaning : OneLine(text);
}

bool HasLed(LoggerKind type) {
    return type == LoggerKind::dVizmo3 || type == LoggerKind::dVizmo4 || type == LoggerKind::d97;
}

void Row(std::ostream& out, const std::string& name, const std::string& value) {
    std::string line = name;
    // This pads the name to at least 13 characters, with at least one space: "Serial" (6
    // characters) gets 7 spaces, while a 15-character name gets a single space.
    line.resize(std::max<std::size_t>(line.size() + 1, 13), ' ');
    out << line << value << "\n";
}

// The zone sign is written separately from its magnitude: gtm -2 prints "zone -2 h", and gtm 0
// prints "+0 h".
std::string ClockText(const Measurement& info, const std::optional<double>& difference) {
    std::string text = FormatDateTime("yyyy-mm-dd hh:nn:ss", info.dateTime) + " UTC, zone " +
                       Format("%s%d h", info.gtm < 0 ? "-" : "+", std::abs(info.gtm));
    if (!difference) return text;
    // The difference is rounded to whole seconds: 0.4 counts as in step, and -12.3 prints "12 s
    // behind".
    const long long seconds = std::llround(*difference);
    if (seconds == 0) return text + "; in step with the computer's UTC clock";
    return text + "; " + std::to_string(std::llabs(seconds)) + " s " +
           (seconds > 0 ? "ahead of" : "behind") + " the computer's UTC clock";
}

// ---- The worker -----------------------------------------------------------------

void PrepareWorker(const CommandContext& context, Worker& thr) {
    // The hook is optional; without one, the worker is left as it is.
    if (context.environment().prepareWorker) context.environment().prepareWorker(thr);
}

// ---- A session --------------------------------------------------------------------

namespace {

// The reports that tell of a step of a logger's session done, whatever its
// result: the session got further.
bool CompletesStep(DeviceState state) {
    // Only these reports count as progress. Any other report, such as a heartbeat or a status
    // text, merely shows that the session is alive.
    switch (state) {
        case DeviceState::tHead:
        case DeviceState::t97StatusOK:
        case DeviceState::t97StatusERROR:
        case DeviceState::tReadEepromFull:
        case DeviceState::tGetTimeOK:
        case DeviceState::tTestTimeOK:
        case DeviceState::tTestTimeError:
        case DeviceState::tSetTimeOK:
        case DeviceState::tSetTimeError:
        case DeviceState::tSkipQLTFirmware:
        case DeviceState::tCheckQLTFirmware:
        case DeviceState::tQLT9Type:
        case DeviceState::tInfo:
        case DeviceState::tInfoAD:
        case DeviceState::tMeteo:
        case DeviceState::tSetMeteoOK:
        case DeviceState::tSetMeteoError:
        case DeviceState::tSetMeteoAlreadySet:
        case DeviceState::tLedOn:
        case DeviceState::tLedOff:
        case DeviceState::tSetLedOK:
        case DeviceState::tSetLedError:
        case DeviceState::tSeekToDate:
        case DeviceState::tReadData:
        case DeviceState::tStartReadData:
        case DeviceState::tReadOK:
        case DeviceState::tFinal:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Every argument is kept by reference, so the context, link, options and progress display must
// outlive the session.
DeviceSession::DeviceSession(CommandContext& context, const DeviceLink& link,
                             const DeviceOptions& options, ProgressDisplay& progress)
    : context_(context), link_(link), options_(options), progress_(progress) {}

void DeviceSession::Attach(SessionRunner& runner) {
    // The --wait bound for the first logger counts from here, not from construction.
    runner_ = &runner;
    start_ = Clock::now();
}

void DeviceSession::OnState(DeviceState state, const std::string& text) {
    // Every report, trouble included, counts as activity for the silence limit.
    Touch();
    CountUnreadable();
    Worker& thr = runner_->TheWorker();
    // In verbose mode every report is printed raw, and the once-per-state trouble filter below is
    // bypassed.
    if (options_.verbose) {
        Note("[" + std::string(ToString(state)) + "] " + OneLine(text));
    } else if (state == DeviceState::tBigMessage) {
        Note(OneLine(text));
    } else if (const std::string line = TroubleLine(state, text, thr); !line.empty()) {
        // The same trouble again is said once, also when its text quotes
        // answers that differ each time (a logger that answers noise).
        if (state != lastTroubleState_ || lastTrouble_.empty())
            Note(std::string(kProgram) + ": " + line);
        lastTrouble_ = line;
        lastTroubleState_ = state;
    }
    switch (state) {
        case DeviceState::tAdapterOK:
            adapterStarted_ = true;
            break;
        case DeviceState::tAdapterError:
            // The simulator and a named device that is not there will
            // not change while we wait.
            if (link_.simulated ||
                (link_.explicitPort && !SerialTransport(link_.serialDevice).DeviceExists()))
                giveUp_ = true;
            break;
        case DeviceState::tJrn24Error:
            // An adapter whose firmware is too old: the loop starts it
            // again and again and never asks for a logger.
            if (text.empty()) adapterRefused_ = TroubleLine(state, text, thr);
            if (!adapterRefused_.empty()) giveUp_ = true;
            break;
        case DeviceState::tHead: {
            // The worker posts it only for an identity that names a logger
            // kind, with a serial that is a number.
            const Measurement info = thr.Info();
            const std::string serial = Trim(info.serial);
            // A serial that differs from the previous one counts as a new logger. The same logger
            // reported again is not counted, but one put back after another logger counts again.
            if (!serial.empty() && serial != serial_) {
                serial_ = serial;
                ++loggersSeen_;
                clockDifference_.reset();
                // Dropping the empty key lets the warning for answers outside a session be given
                // again after this logger.
                std::erase(toldUnreadable_, std::string());
                OnLogger(info);
            }
            break;
        }
        case DeviceState::tGetTimeOK:
            // The difference is scaled by 86400 into seconds. Each tGetTimeOK overwrites it, and a
            // new logger resets it.
            clockDifference_ = (thr.DeviceTime() - thr.UtcNow()) * 86400.0;
            break;
        default:
            break;
    }
    // A step counts once per logger and only after the first logger, so a report that repeats,
    // such as tReadData, refreshes progress only the first time. After that, progress depends on
    // MadeProgress being called elsewhere.
    if (loggersSeen_ > 0 && CompletesStep(state) &&
        std::find(stepsDone_.begin(), stepsDone_.end(), state) == stepsDone_.end()) {
        stepsDone_.push_back(state);
        MadeProgress();
    }
    // This runs after the bookkeeping, so subclasses see the updated serial and clock difference.
    OnReport(state, text);
    // The worker's count only grows, so each increase fires OnLoggerGivenUp once, even when
    // several give-ups came between two reports.
    if (const std::uint64_t givenUp = thr.LoggersGivenUp(); givenUp > givenUpSeen_) {
        givenUpSeen_ = givenUp;
        OnLoggerGivenUp();
    }
}

void DeviceSession::MadeProgress() {
    lastProgress_ = Clock::now();
    // This rebases the unreadable count, so only answers that come after this progress can stall
    // the session.
    unreadableAtProgress_ = unreadableCount_;
    unreadableSince_.reset();
}

void DeviceSession::CountUnreadable() {
    unreadableCount_ = TheWorker().UnreadableAnswers();
    // The stall clock for unreadable answers starts at the first excess answer and keeps that
    // start time until the next progress.
    if (unreadableCount_ > unreadableAtProgress_ && !unreadableSince_)
        unreadableSince_ = Clock::now();
}

void DeviceSession::NextLogger() {
    stepsDone_.clear();
    MadeProgress();
}

bool DeviceSession::Unreadable() const {
    return unreadableCount_ > unreadableAtProgress_;
}

// With stall 60 and progress at t=100, the deadline is t=160. Outside a session there is no bound
// unless unreadable answers came.
DeviceSession::Clock::time_point DeviceSession::StallDeadline() {
    const auto stall = std::chrono::seconds(options_.stallSeconds);
    // Under way, a session that completes no step ends; before a logger,
    // or between loggers, only answers that could not be read count.
    if (InSession()) return lastProgress_ + stall;
    if (unreadableSince_) return *unreadableSince_ + stall;
    return Clock::time_point::max();
}

bool DeviceSession::Stalled() {
    if (Clock::now() < StallDeadline()) return false;
    // A logger that fell silent is another matter: it was taken away.
    return !InSession() || lastActivity_ > lastProgress_ || Unreadable();
}

int DeviceSession::ReportUnreadable() {
    // The key is the serial during a session and empty outside one, so the warning is given once
    // per logger plus once outside sessions.
    const std::string who = InSession() ? serial_ : std::string();
    if (std::find(toldUnreadable_.begin(), toldUnreadable_.end(), who) == toldUnreadable_.end()) {
        toldUnreadable_.push_back(who);
        Note(std::string(kProgram) + ": " + kUnreadableText);
    }
    // Told: the next telling needs another stall.
    MadeProgress();
    return kExitDevice;
}

void DeviceSession::OnWorkerError(const std::string& message) {
    // Only the last worker error is kept; ReportNoLogger adds it to the no-adapter message.
    workerError_ = message;
    if (options_.verbose) Note("[error] " + message);
}

DeviceSession::Clock::time_point DeviceSession::Deadline() {
    // Deadline may be polled between reports, so the unreadable count is refreshed here.
    CountUnreadable();
    Clock::time_point end = Clock::time_point::max();
    const auto wait = std::chrono::seconds(options_.waitSeconds);
    // With --wait 0 only the stall bound applies. After a logger, the silence bound is at least 30
    // s: --wait 10 gives 30 s after the last activity, and --wait 45 gives 45 s.
    if (options_.waitSeconds > 0) {
        if (loggersSeen_ == 0)
            end = start_ + wait;
        else if (DeadlineAfterLogger())
            end = lastActivity_ + std::max<Clock::duration>(wait, kSilenceLimit);
    }
    return std::min(end, StallDeadline());
}

int DeviceSession::ReportNoLogger(const std::string& adapterNumber) {
    std::ostream& err = context_.err();
    progress_.Clear();
    // The checks run in order: no adapter, refused adapter, unreadable answers, then a ready
    // adapter with no logger. Each case has its own exit code.
    if (!adapterStarted_) {
        if (link_.serial) {
            // For a serial link, the transport's own reason for failing to open is printed first,
            // when there is one.
            const std::string open = SerialOpenError(link_.serialDevice);
            if (!open.empty()) err << kProgram << ": " << open << "\n";
        }
        err << kProgram << ": no adapter started on " << link_.description;
        if (!workerError_.empty()) err << " (" << workerError_ << ")";
        err << "\n";
        // The hint is skipped for the simulator, where plugging in the adapter means nothing.
        if (!link_.simulated)
            err << "Is the adapter plugged in? \"" << kProgram
                << " doctor\" tells what stands in the way; \"--sim\" uses the built-in "
                   "simulator.\n";
        return kExitNoAdapter;
    }
    if (!adapterRefused_.empty()) {
        // Already said as it happened.
        return kExitDevice;
    }
    // Something answered, but never as a logger does.
    if (Unreadable()) return ReportUnreadable();
    err << kProgram << ": the adapter " << adapterNumber << " on " << link_.description
        << " is ready, but no logger answered";
    // The "within N s" clause appears only when the wait was bounded.
    if (options_.waitSeconds > 0) err << " within " << options_.waitSeconds << " s";
    err << ".\nPut a logger on the adapter's platform.\n";
    return kExitNoLogger;
}

void DeviceSession::Note(const std::string& line) {
    // The progress line is cleared first so the note does not land in its middle, and the flush
    // makes the note appear at once.
    progress_.Clear();
    context_.err() << line << "\n" << std::flush;
}

}  // namespace vizmo::cli
