#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace vizmo::cli {

// The progress of a download: on a terminal one line redrawn in place (at
// most a few times a second), otherwise a plain line at every tenth of the
// way, so a log file stays short.
class ProgressDisplay {
  public:
    using Clock = std::chrono::steady_clock;

    ProgressDisplay(std::ostream& out, bool terminal);

    // A new download: positions and counts start again.
    void Begin();
    // Takes a progress report: a position, or the negated maximum.
    void Progress(int value);
    void SetRecords(std::uint64_t records);
    // Redraws when due (always with `force`).
    void Show(bool force = false);
    // Removes the terminal line so other text can be written; the next Show
    // draws it again.
    void Clear();
    // Ends the line for good (after the download).
    void End();

    // "45% [#########-----------]  $01C8A0/$3FFFF8  12034 records  5120 rec/s"
    // for the state given (positions are memory addresses); the bar is
    // `width` characters between the brackets.
    static std::string Line(int position, int maximum, std::uint64_t records, double seconds,
                            int width = 24);

    // Counts steps (frames, lines) instead of memory addresses and records,
    // for work that is no download: the lines become StepLine's.
    void CountSteps(std::string unit);
    // "45% [#########-----------]  120/266 lines"; with an empty `unit` the
    // bar alone.
    static std::string StepLine(int position, int maximum, const std::string& unit, int width = 24);

  private:
    std::ostream& out_;
    const bool terminal_;
    bool active_ = false;
    bool drawn_ = false;
    std::size_t drawnWidth_ = 0;
    int position_ = 0;
    int maximum_ = 0;
    int lastTenth_ = -1;
    std::uint64_t records_ = 0;
    int printedPosition_ = -1;
    std::uint64_t printedRecords_ = 0;
    bool steps_ = false;
    std::string stepUnit_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

// Whether the output of this process on the standard error stream goes to a
// terminal, so it may be drawn over.
bool ErrorStreamIsTerminal(const std::ostream& stream);

}  // namespace vizmo::cli
