/*
 * Implements four commands (set-clock, set-mode, set-led and set-bookmark), each of which changes
 * one setting on a logger through the session loop. Each command parses its arguments into a
 * SettingRequest and hands it to RunSetting. RunSetting builds worker settings that switch on only
 * that change and replaces the memory operations with ones that do nothing. It then runs the loop
 * until SettingSession is done or its limit passes, and turns the result into an exit code.
 * SettingSession hears every logger and every report, and sends each report to the handler for the
 * requested setting. That handler records the values before and after and settles the result as
 * Taken or Refused.
 */
#include "cli/LoggerCommands.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/Configuration.h"
#include "app/WorkerSetup.h"
#include "base/Strings.h"
#include "cli/DeviceSession.h"
#include "cli/StopSignals.h"
#include "protocol/MeasuringMode.h"
#include "store/DataStore.h"

namespace vizmo::cli {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Prefixes every note Refuse writes and the message printed when the logger stops answering.
constexpr const char* kProgram = kCliProgram;
// Once the logger has answered, how long its session may take to get to the
// change: a logger that keeps answering wrongly must not hold us for good.
constexpr auto kSettingLimit = 30s;
// The zones a clock can be set to, in hours.
constexpr int kLowestZone = -12;
// Passed as the bounds to ParseWhole when --zone is parsed.
constexpr int kHighestZone = 14;

// The session loop's texts for the bookmark, as it posts them.
constexpr std::string_view kBookmarkSetText = "Set bookmark to : ";
// A report line that starts with any of these refuses the change, and the line itself becomes the
// note; matching is by prefix, so the texts must follow the loop's wording exactly.
constexpr std::array<std::string_view, 3> kBookmarkFailureTexts = {
    "P. Cannot get pointer", "Cannot set bookmark", "Setting bookmark failed"};

// Each value has its own branch in OnReport, Print and SettingsFor, so a new value needs a case in
// all three switches.
enum class Setting { Clock, Mode, Led, Bookmark };

// Filled by one command's parser, then copied into the session. Fields that do not belong to the
// chosen setting keep their defaults.
struct SettingRequest {
    explicit SettingRequest(Setting change) : what(change) {}

    Setting what;
    // set-clock --zone: hours.
    std::optional<int> zone;
    // set-mode: the code to send (the off bit included), or the Vadlec
    // mode, which has a command of its own.
    std::uint8_t modeCode = 0;
    // When true, SettingsFor turns on SetVadlecMode and ignores modeCode.
    bool vadlec = false;
    // set-led.
    bool ledOn = false;
};

// The mode names set-mode takes, as the worker names the modes.
constexpr std::array<std::uint8_t, 7> kSettableModes = {
    kModeHourly, kModeBasic, kModeMeteo, kModeSmart, kModeIntensive, kModeExperiment, kModeVadlec};

// Joins the settable names with ", ". The empty check keeps a separator off the front, so three
// codes give "A, B, C". Used only in usage errors.
std::string ModeNames() {
    std::string names;
    for (std::uint8_t code : kSettableModes) names += (names.empty() ? "" : ", ") + ModeName(code);
    return names;
}

// The memory is none of these commands' business: the session loop's scan
// of it is skipped, and nothing is read or sought.
class NoMemoryWork final : public DownloadOps {
  public:
    // Each entry returns a default MemoryCapacity without touching the context.
    bool Available() const override { return true; }
    MemoryCapacity Download(WorkerContext&, bool) override { return {}; }
    MemoryCapacity Download97(WorkerContext&, uint32_t) override { return {}; }
    MemoryCapacity SeekToDate(WorkerContext&, DateTime) override { return {}; }
};

// Follows one logger's session to the change asked for and says whether
// the logger took it.
class SettingSession : public DeviceSession {
  public:
    // Pending until a handler decides. After that, OnReport returns at once, so later reports
    // cannot change the result.
    enum class Result { Pending, Taken, Refused };

    SettingSession(CommandContext& context, const DeviceLink& link, const DeviceOptions& options,
                   ProgressDisplay& progress, const SettingRequest& request)
        : DeviceSession(context, link, options, progress), request_(request) {}

    // Serves as the runner's stop test. The run can also end while result_ is still Pending, when
    // the base session gave up or gave up on the logger; RunSetting then sorts that case into
    // unreadable or no logger.
    bool Done() const { return result_ != Result::Pending || GaveUp() || LoggerGivenUp(); }
    Result Outcome() const { return result_; }

    // Before any logger answers, only the base deadline counts. After that, the earlier of the
    // deadline and 30 s past the first answer counts. With a 60 s deadline and a first answer at
    // 10 s, the limit falls at 40 s.
    Clock::time_point Limit() {
        if (LoggersSeen() == 0) return Deadline();
        return std::min(Deadline(), firstSeen_ + kSettingLimit);
    }

    // What the command prints once the logger took the change.
    void Print(std::ostream& out) const {
        // Called only after the result is Taken, so the fields the handler filled are set.
        Row(out, "Logger", logger_);
        switch (request_.what) {
            case Setting::Clock:
                Row(out, "Clock before", ClockText(clockBefore_, differenceBefore_));
                Row(out, "Clock after", ClockText(clockAfter_, differenceAfter_));
                break;
            case Setting::Mode:
                Row(out, "Mode",
                    already_ ? modeAfter_ + " (already so)" : modeBefore_ + " -> " + modeAfter_);
                break;
            case Setting::Led: {
                const std::string wanted = request_.ledOn ? "on" : "off";
                // The LED's earlier state is never read, so when the LED was not already as asked,
                // the opposite of the wanted state is printed as the state before.
                Row(out, "LED",
                    already_ ? wanted + " (already so)"
                             : std::string(request_.ledOn ? "off" : "on") + " -> " + wanted);
                break;
            }
            case Setting::Bookmark:
                // bookmark_ holds the trimmed text that followed the set text in the report.
                Row(out, "Bookmark", "$" + bookmark_ + ", the end of the memory");
                break;
        }
    }

  protected:
    // Only the first logger seen sets firstSeen_, so later loggers do not extend the limit.
    // logger_ and kind_ take the latest logger. The serial is trimmed and unprintable characters
    // are escaped before display.
    void OnLogger(const Measurement& info) override {
        if (LoggersSeen() == 1) firstSeen_ = Clock::now();
        logger_ = EscapeUnprintable(Trim(info.serial)) + "  " + EscapeUnprintable(info.DeviceName) +
                  ", " + KindText(info.DeviceType);
        kind_ = info.DeviceType;
    }

    void OnReport(DeviceState state, const std::string& text) override {
        // Reports that come before any logger answers are ignored, and so is anything after the
        // result is settled.
        if (result_ != Result::Pending || LoggersSeen() == 0) return;
        switch (request_.what) {
            case Setting::Clock:
                ClockReport(state);
                break;
            case Setting::Mode:
                ModeReport(state);
                break;
            case Setting::Led:
                LedReport(state);
                break;
            case Setting::Bookmark:
                BookmarkReport(state, text);
                break;
        }
    }

  private:
    void ClockReport(DeviceState state) {
        Worker& thr = TheWorker();
        // clockRead_ keeps the first reading, so a later tGetTimeOK cannot overwrite the clock as
        // it was before the change.
        if (state == DeviceState::tGetTimeOK && !clockRead_) {
            clockRead_ = true;
            clockBefore_ = thr.Info();
            differenceBefore_ = ClockDifference();
        } else if (state == DeviceState::tSetTimeOK) {
            clockAfter_ = thr.Info();
            // The factor of 86400 turns a difference in days into seconds. A logger 1/1440 of a
            // day ahead gives 60.
            differenceAfter_ = (thr.DeviceTime() - thr.UtcNow()) * 86400.0;
            result_ = Result::Taken;
        } else if (state == DeviceState::tSetTimeError) {
            result_ = Result::Refused;  // the session has said why
        } else if (state == DeviceState::tReadData) {
            // Reaching the read step without a set report means the set will not come.
            Refuse(Unfinished("setting the clock"));
        }
    }

    void ModeReport(DeviceState state) {
        // Info is read on every report. The mode before is taken when the loop reports the current
        // mode, and the mode after is taken on success.
        const Measurement info = TheWorker().Info();
        switch (state) {
            case DeviceState::tMeteo:
                modeBefore_ = info.Modes;
                break;
            // A mode that is already set still counts as taken. The fallthrough shares the
            // assignment of the mode after.
            case DeviceState::tSetMeteoAlreadySet:
                already_ = true;
                [[fallthrough]];
            case DeviceState::tSetMeteoOK:
                modeAfter_ = info.Modes;
                result_ = Result::Taken;
                break;
            case DeviceState::tSetMeteoError:
                result_ = Result::Refused;  // the session has said why
                break;
            case DeviceState::tReadData:
                Refuse(Unfinished("setting the mode"));
                break;
            default:
                break;
        }
    }

    void LedReport(DeviceState state) {
        switch (state) {
            case DeviceState::tSetLedOK:
                // Answers about the LED that come before this one describe the old state, so
                // ledSet_ keeps them from deciding the result.
                ledSet_ = true;
                break;
            case DeviceState::tLedOn:
            case DeviceState::tLedOff:
                // After the change, the logger's answer tells what the LED is.
                if (!ledSet_) break;
                // If on is asked and the answer is tLedOn, the result is Taken. If the answer is
                // tLedOff, the change is refused with a note.
                if ((state == DeviceState::tLedOn) == request_.ledOn)
                    result_ = Result::Taken;
                else
                    Refuse("logger " + serial_ + " answered that its LED is " +
                           (state == DeviceState::tLedOn ? "on" : "off"));
                break;
            case DeviceState::tSetLedError:
                result_ = Result::Refused;  // the session has said why
                break;
            case DeviceState::tReadData:
                // The LED step let the LED be: it was already as asked, or
                // the loop does not switch this kind's LED (it reads only
                // the soil loggers' LED, and NB-IoT loggers skip the step).
                if (kind_ != LoggerKind::dVizmo3 && kind_ != LoggerKind::dVizmo4) {
                    Refuse("logger " + serial_ + " (" + KindText(kind_) +
                           ") has no LED the program can switch");
                } else if ((TheWorker().Info().DiodeSet != 0) == request_.ledOn) {
                    already_ = true;
                    result_ = Result::Taken;
                } else {
                    Refuse("the session of logger " + serial_ + " ended without switching the LED");
                }
                break;
            default:
                break;
        }
    }

    void BookmarkReport(DeviceState state, const std::string& text) {
        // Matching is done on the OneLine form of the text. The set text is checked before the
        // failure texts.
        const std::string line = OneLine(text);
        if (line.starts_with(kBookmarkSetText)) {
            // "Set bookmark to : 01A2F0" leaves "01A2F0".
            bookmark_ = Trim(line.substr(kBookmarkSetText.size()));
            result_ = Result::Taken;
            return;
        }
        for (std::string_view failure : kBookmarkFailureTexts)
            if (line.starts_with(failure)) {
                Refuse(line);
                return;
            }
        // Checked only when no text matched, so a failure text takes precedence over the end of
        // the session.
        if (state == DeviceState::tReadData) Refuse(Unfinished("setting the bookmark"));
    }

    // The session loop skips some steps for some kinds (NB-IoT loggers
    // go from the live values straight to the read).
    std::string Unfinished(const std::string& what) const {
        return "the session of logger " + serial_ + " (" + KindText(kind_) + ") ended without " +
               what;
    }

    // Unlike the bare assignments of Refused, this also writes a note, for cases the session
    // itself has not explained.
    void Refuse(const std::string& why) {
        result_ = Result::Refused;
        Note(std::string(kProgram) + ": " + why);
    }

    const SettingRequest request_;
    Result result_ = Result::Pending;
    // Starts at the far end of time and is meaningful only once a logger has been seen, which is
    // the only case in which Limit reads it.
    Clock::time_point firstSeen_ = Clock::time_point::max();
    std::string logger_;
    LoggerKind kind_ = LoggerKind::dUnknown;
    // Shared by the mode and LED handlers so that Print can add "(already so)".
    bool already_ = false;

    bool clockRead_ = false;
    Measurement clockBefore_;
    Measurement clockAfter_;
    // Left empty when no clock reading came before the set, and ClockText is given the optional as
    // it is.
    std::optional<double> differenceBefore_;
    std::optional<double> differenceAfter_;

    std::string modeBefore_;
    std::string modeAfter_;

    bool ledSet_ = false;

    std::string bookmark_;
};

// The worker's settings for one change: everything else off.
WorkerSettings SettingsFor(const SettingRequest& request, const Configuration& ini,
                           const std::filesystem::path& folder) {
    // Starts from the configured settings narrowed by LookOnly. The switch below then turns on
    // only the step for this request.
    WorkerSettings s = MakeWorkerSettings(ini, folder);
    LookOnly(s);
    // Straight to the read step, or a read from a day, would skip or add
    // steps; neither has a place here.
    s.DeadDevMode = false;
    s.RepairMode = false;
    s.ReadFromDate = false;
    switch (request.what) {
        case Setting::Clock:
            s.SetupTime = true;
            if (request.zone) {
                // Without --zone, the zone settings stay as configured.
                s.TimeZoneFromIni = true;
                s.ExplicitTimeZone = *request.zone;
            }
            break;
        case Setting::Mode:
            if (request.vadlec) {
                s.SetVadlecMode = true;
            } else {
                s.ChangeMode = true;
                s.MeteoIndex = request.modeCode;
            }
            break;
        case Setting::Led:
            // The LED has no flag to switch it on here. LedDiodeOff carries the wanted state, and
            // RunSetting skips KeepLedAsItIs only for this setting.
            s.LedDiodeOff = !request.ledOn;
            break;
        case Setting::Bookmark:
            // The bookmark change is driven by WorkingZero alone.
            s.WorkingZero = true;
            break;
    }
    return s;
}

int RunSetting(CommandContext& context, const DeviceOptions& options,
               const SettingRequest& request) {
    // Held for the whole run, so that StopSignals::Take, used as the runner's stop check, sees an
    // interrupt.
    StopSignals signals;
    Configuration& ini = context.Config();
    const std::optional<DeviceLink> link = ChooseDeviceLink(context);
    // Without a device link there is nothing to run, and the command exits as a usage error.
    if (!link) return kExitUsage;

    // Nothing is saved, so no data folder is made.
    const std::filesystem::path folder = ini.ProgramFolder();
    DataStore data;
    ConfigureDataStore(data, ini, folder);
    const WorkerSettings settings = SettingsFor(request, ini, folder);

    ProgressDisplay progress(context.err(), false);
    SettingSession session(context, *link, options, progress, request);
    SessionRunner runner(data, link->factory, link->comPort, settings);
    runner.SetStopCheck(StopSignals::Take);
    Worker& thr = runner.TheWorker();
    // Set before Run, so the loop's pass over the memory reads nothing.
    thr.SetDownloadOps(std::make_shared<NoMemoryWork>());
    // For every other setting the LED is kept as it is, so that only the requested change happens.
    if (request.what != Setting::Led) KeepLedAsItIs(thr);
    PrepareWorker(context, thr);
    // Attached after the worker is prepared and before Run, so that every logger and every report
    // reaches the session.
    session.Attach(runner);

    // Limit is passed as a callback so the limit can shrink once a logger first answers.
    const SessionRunner::Outcome outcome = runner.Run(
        session, [&] { return session.Done(); }, [&] { return session.Limit(); });
    // Read before Stop, for the no-logger report.
    const std::string adapter = thr.AdapterNumber();
    // A logger that answers, but whose session gets nowhere or fails the
    // same way again and again.
    const bool unreadable =
        session.Outcome() == SettingSession::Result::Pending &&
        (session.LoggerGivenUp() ||
         (outcome == SessionRunner::Outcome::TimedOut && session.LoggersSeen() > 0 &&
          (session.Stalled() || session.Unreadable())));
    runner.Stop();
    // An interrupt takes precedence over any result the session reached.
    if (outcome == SessionRunner::Outcome::Interrupted) {
        context.err() << "Interrupted.\n";
        return kExitInterrupted;
    }
    if (unreadable) return session.ReportUnreadable();
    switch (session.Outcome()) {
        case SettingSession::Result::Taken:
            session.Print(context.out());
            return kExitOk;
        case SettingSession::Result::Refused:
            // Refused, or not understood: the session has said what it saw.
            if (session.Unreadable()) return session.ReportUnreadable();
            return kExitDevice;
        case SettingSession::Result::Pending:
            break;
    }
    // A logger was seen but nothing was settled, so it answered and then went quiet. With no
    // logger at all, the adapter number goes into the report.
    if (session.LoggersSeen() > 0) {
        context.err() << kProgram << ": the logger stopped answering before the change was made.\n";
        return kExitNoLogger;
    }
    return session.ReportNoLogger(adapter);
}

int SetClockCommand(CommandContext& context) {
    DeviceOptions options;
    SettingRequest request(Setting::Clock);
    ParseDeviceArgs("set-clock", context.args(), options, [&](const OptionArg& option) {
        if (option.name != "zone") return false;
        // The zone is the only extra option. Any other name returns false and is left to
        // ParseDeviceArgs.
        request.zone = ParseWhole("zone", option.value(), kLowestZone, kHighestZone);
        return true;
    });
    return RunSetting(context, options, request);
}

int SetModeCommand(CommandContext& context) {
    DeviceOptions options;
    SettingRequest request(Setting::Mode);
    std::optional<std::string> name;
    bool off = false;
    ParseDeviceArgs(
        "set-mode", context.args(), options,
        [&](const OptionArg& option) {
            if (option.name != "off") return false;
            option.noValue();
            off = true;
            return true;
        },
        [&](const std::string& word) {
            // Only one positional word is allowed, so a second word is a usage error.
            if (name) throw UsageError("'set-mode' takes one mode name, not also '" + word + "'");
            name = word;
        });
    if (!name) throw UsageError("'set-mode' needs a mode name: " + ModeNames());
    const auto code = std::find_if(kSettableModes.begin(), kSettableModes.end(),
                                   [&](std::uint8_t c) { return SameText(ModeName(c), *name); });
    if (code == kSettableModes.end())
        throw UsageError("unknown measuring mode '" + *name + "'; the modes are " + ModeNames());
    request.vadlec = *code == kModeVadlec;
    // Vadlec goes through its own command and has no form with the off bit.
    if (request.vadlec && off) throw UsageError("the Vadlec mode cannot be set with --off");
    // With --off, kModeOffBit is ORed into the chosen code, so the mode keeps its name but does
    // not measure.
    request.modeCode = static_cast<std::uint8_t>(*code | (off ? kModeOffBit : 0));
    return RunSetting(context, options, request);
}

int SetLedCommand(CommandContext& context) {
    DeviceOptions options;
    SettingRequest request(Setting::Led);
    std::optional<bool> on;
    // nullptr means the command accepts no extra options. The single positional word must be on or
    // off.
    ParseDeviceArgs("set-led", context.args(), options, nullptr, [&](const std::string& word) {
        if (on) throw UsageError("'set-led' takes one word, on or off, not also '" + word + "'");
        if (SameText(word, "on"))
            on = true;
        else if (SameText(word, "off"))
            on = false;
        else
            throw UsageError("'set-led' takes on or off, not '" + word + "'");
    });
    if (!on) throw UsageError("'set-led' needs on or off");
    request.ledOn = *on;
    return RunSetting(context, options, request);
}

int SetBookmarkCommand(CommandContext& context) {
    DeviceOptions options;
    // The command takes neither options nor words of its own.
    ParseDeviceArgs("set-bookmark", context.args(), options, nullptr);
    return RunSetting(context, options, SettingRequest(Setting::Bookmark));
}

}  // namespace

void AddLoggerCommands(CommandRegistry& commands) {
    commands.Add({"set-clock",
                  "set the logger's clock from the computer's UTC clock: [--zone HOURS] "
                  "[--wait SECONDS] [--stall SECONDS] [--verbose]",
                  SetClockCommand});
    commands.Add({"set-mode",
                  "set the logger's measuring mode: NAME [--off] [--wait SECONDS] [--stall "
                  "SECONDS] [--verbose]",
                  SetModeCommand});
    commands.Add({"set-led",
                  "switch the logger's LED: on|off [--wait SECONDS] [--stall SECONDS] [--verbose]",
                  SetLedCommand});
    commands.Add(
        {"set-bookmark",
         "set the logger's bookmark to the end of its memory: [--wait SECONDS] [--stall SECONDS] "
         "[--verbose]",
         SetBookmarkCommand});
}

}  // namespace vizmo::cli
