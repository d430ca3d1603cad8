#pragma once

// What the commands that talk to a logger share: their own options, the
// choice of the link, the texts for what the worker reports, and the
// session listener that follows the adapter and the logger in hand and
// knows when to give up waiting.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/DeviceLink.h"
#include "app/SessionRunner.h"
#include "cli/Commands.h"
#include "cli/ProgressDisplay.h"
#include "worker/Worker.h"

namespace vizmo::cli {

inline constexpr const char* kCliProgram = "vizmo-cli";

// ---- Options ----------------------------------------------------------------

struct DeviceOptions {
    // Seconds to wait for the adapter and the first logger; 0 waits on.
    int waitSeconds = 10;
    bool waitGiven = false;
    // Seconds a logger's session may go without completing a step.
    int stallSeconds = 60;
    bool verbose = false;
    int loggers = 1;
    bool continuous = false;
};

// A whole number from `low` to `high` for option `--name`; UsageError
// otherwise.
int ParseWhole(const std::string& name, const std::string& text, int low, int high);

// One of a command's own options as it is read: its name, its value (taken
// from "=value" or the next word), and the check for an option that takes
// none.
struct OptionArg {
    std::string name;
    std::function<std::string()> value;
    std::function<void()> noValue;
};

// Reads a command's own options into `options` (--wait, --stall, --verbose); `extra`
// takes the ones only that command knows and answers false for an unknown
// one. Words that are no option go to `word` (null: they are wrong usage).
void ParseDeviceArgs(const std::string& command, const std::vector<std::string>& args,
                     DeviceOptions& options, const std::function<bool(const OptionArg&)>& extra,
                     const std::function<void(const std::string&)>& word = {});

// ---- The link -----------------------------------------------------------------

// The configured link, --port, --com, --d2xx, or the in-process simulator
// (--sim[=SCENARIO], or --sim-if-absent when no adapter is attached). Null,
// with the reason on the error stream, when the scenario cannot be loaded.
std::optional<DeviceLink> ChooseDeviceLink(CommandContext& context);

// ---- Texts ----------------------------------------------------------------------

std::string KindText(LoggerKind type);
// What a report that tells of trouble means, for the reports that come
// without a text of their own; null for the reports that tell of none.
const char* TroubleText(DeviceState state);
// The text on one line, without carriage returns, trimmed.
std::string OneLine(const std::string& text);
// The line to show for a report that tells of trouble; empty for the others.
std::string TroubleLine(DeviceState state, const std::string& text, Worker& thr);
// Whether the logger has an LED the program can switch.
bool HasLed(LoggerKind type);
// "Name         value": the rows of what the device commands print.
void Row(std::ostream& out, const std::string& name, const std::string& value);
// "2024-03-17 08:05:09 UTC, zone +1 h; 12 s behind the computer's UTC clock".
std::string ClockText(const Measurement& info, const std::optional<double>& difference);

// ---- The worker -----------------------------------------------------------------

// Hands the worker to the environment's preparation (tests), before it starts.
void PrepareWorker(const CommandContext& context, Worker& thr);

// ---- A session --------------------------------------------------------------------

// What every device command follows of a session: the adapter, the logger
// in hand, the clock, trouble; when to give up waiting.
class DeviceSession : public SessionListener {
  public:
    using Clock = std::chrono::steady_clock;

    DeviceSession(CommandContext& context, const DeviceLink& link, const DeviceOptions& options,
                  ProgressDisplay& progress);

    void Attach(SessionRunner& runner);

    void OnState(DeviceState state, const std::string& text) override;
    void OnStatusText(int, const std::string&) override { Touch(); }
    void OnWorkerError(const std::string& message) override;

    bool GaveUp() const { return giveUp_; }
    int LoggersSeen() const { return loggersSeen_; }
    // When waiting ends: --wait for the adapter and the first logger, then a
    // silence of the session, or --stall without a completed step.
    Clock::time_point Deadline();
    // The deadline that passed was the stall bound: the logger answers, but
    // its session gets nowhere.
    bool Stalled();
    // The worker gave up on the logger in hand, which failed the same way
    // again and again.
    bool LoggerGivenUp() const { return loggerGivenUp_; }
    // Logger answers that could not be read came since the last completed
    // step.
    bool Unreadable() const;

    // Why no logger was handled, on the error stream; the exit code: no
    // adapter, an adapter the loops refuse, a logger whose answers cannot be
    // read, or no logger.
    int ReportNoLogger(const std::string& adapterNumber);
    // That the logger's answers cannot be read, once for the logger in hand
    // (and once before any sensible one); the exit code for it.
    int ReportUnreadable();

    // The logger's clock minus the computer's UTC clock, in seconds, as the
    // session's first clock read found it.
    const std::optional<double>& ClockDifference() const { return clockDifference_; }

  protected:
    virtual void OnLogger(const Measurement& info) { (void)info; }
    virtual void OnReport(DeviceState state, const std::string& text) {
        (void)state;
        (void)text;
    }
    // Whether the wait for the first logger's session to end is bounded.
    virtual bool DeadlineAfterLogger() const { return true; }
    // Whether a logger's session is under way (not before the first
    // sensible identity, nor between loggers).
    virtual bool InSession() const { return loggersSeen_ > 0; }
    // The worker gave up on the logger in hand: it failed the same way again
    // and again, and the worker waits for another logger.
    virtual void OnLoggerGivenUp() { loggerGivenUp_ = true; }

    void Note(const std::string& line);
    Worker& TheWorker() { return runner_->TheWorker(); }
    // The session said something: it is still going.
    void Touch() { lastActivity_ = Clock::now(); }
    // The session completed a step, or its download got further.
    void MadeProgress();
    // The logger in hand is done with: the next one's steps are new again.
    void NextLogger();
    bool loggerGivenUp_ = false;

    CommandContext& context_;
    const DeviceLink& link_;
    const DeviceOptions& options_;
    ProgressDisplay& progress_;
    SessionRunner* runner_ = nullptr;
    std::string serial_;

  private:
    Clock::time_point StallDeadline();
    // Takes the worker's count of unreadable answers (while it runs).
    void CountUnreadable();

    Clock::time_point start_ = Clock::now();
    Clock::time_point lastActivity_ = Clock::now();
    bool adapterStarted_ = false;
    bool giveUp_ = false;
    int loggersSeen_ = 0;
    std::string workerError_;
    std::string lastTrouble_;
    DeviceState lastTroubleState_ = DeviceState::tHeartBeat;
    // An adapter whose firmware the loops refuse: what was said of it.
    std::string adapterRefused_;
    std::optional<double> clockDifference_;

    // Progress: the steps completed since the logger in hand was first seen
    // (or since the last logger was done with), and when the last came.
    std::vector<DeviceState> stepsDone_;
    Clock::time_point lastProgress_ = Clock::now();
    // Unreadable answers: the worker's count at the last progress, and when
    // the first one after it came.
    std::uint64_t unreadableCount_ = 0;
    std::uint64_t unreadableAtProgress_ = 0;
    std::optional<Clock::time_point> unreadableSince_;
    std::uint64_t givenUpSeen_ = 0;
    // The loggers (by serial; empty before any sensible one) told of.
    std::vector<std::string> toldUnreadable_;
};

// What the command line says of a logger whose answers cannot be read.
inline constexpr const char* kUnreadableText =
    "the logger answers, but its answers cannot be read: check the contact, the cable and the "
    "battery";

}  // namespace vizmo::cli
