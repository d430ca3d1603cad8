/*
 * Shows the progress of a download, or a count of steps, on an output stream. On a terminal, one
 * line is redrawn in place with a carriage return at most every 150 ms, and spaces cover a longer
 * earlier line. On any other stream, a "Progress:" line is printed each time a new tenth is
 * reached. Begin resets the state, Progress and SetRecords feed in the values, and Show draws
 * them. End forces a last draw and closes the line, while Clear wipes the terminal line.
 * CountSteps switches the format to StepLine.
 */
#include "cli/ProgressDisplay.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <ostream>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vizmo::cli {

namespace {

using namespace std::chrono_literals;

// Limits redraws so that a fast series of updates does not flood the terminal.
constexpr auto kRedrawEvery = 150ms;

}  // namespace

ProgressDisplay::ProgressDisplay(std::ostream& out, bool terminal)
    : out_(out), terminal_(terminal) {}

void ProgressDisplay::Begin() {
    active_ = true;
    drawn_ = false;
    position_ = maximum_ = 0;
    // Starting at -1 lets tenth 0 print first.
    lastTenth_ = -1;
    records_ = 0;
    printedPosition_ = -1;
    printedRecords_ = 0;
    start_ = Clock::now();
    lastDraw_ = Clock::time_point{};
}

void ProgressDisplay::Progress(int value) {
    // A negative value announces the maximum: Progress(-500) sets the maximum to 500 and the
    // position to 0.
    if (value < 0) {
        maximum_ = -value;
        position_ = 0;
    } else {
        position_ = value;
    }
}

void ProgressDisplay::SetRecords(std::uint64_t records) {
    records_ = records;
}

std::string ProgressDisplay::Line(int position, int maximum, std::uint64_t records, double seconds,
                                  int width) {
    std::string line;
    char text[64];
    if (maximum > 0) {
        // With a position of 250, a maximum of 1000 and a width of 20, part is 0.25 and filled is
        // 5, which gives "25% [#####---------------]  $0000FA/$0003E8  ".
        const double part = std::clamp(static_cast<double>(position) / maximum, 0.0, 1.0);
        const int filled = static_cast<int>(part * width);
        std::snprintf(text, sizeof text, "%3d%% [", static_cast<int>(part * 100));
        line = text;
        line += std::string(static_cast<std::size_t>(filled), '#');
        line += std::string(static_cast<std::size_t>(width - filled), '-');
        std::snprintf(text, sizeof text, "]  $%06X/$%06X  ", static_cast<unsigned>(position),
                      static_cast<unsigned>(maximum));
        line += text;
    }
    std::snprintf(text, sizeof text, "%llu records", static_cast<unsigned long long>(records));
    line += text;
    // The rate appears only after half a second, so the first tiny intervals do not give huge
    // rates.
    if (seconds > 0.5) {
        std::snprintf(text, sizeof text, "  %.0f rec/s", static_cast<double>(records) / seconds);
        line += text;
    }
    return line;
}

void ProgressDisplay::CountSteps(std::string unit) {
    steps_ = true;
    stepUnit_ = std::move(unit);
}

std::string ProgressDisplay::StepLine(int position, int maximum, const std::string& unit,
                                      int width) {
    if (maximum <= 0) return {};
    // The bar of the download line, without its addresses and records.
    std::string line = Line(position, maximum, 0, 0, width);
    // Cuts the line just after ']'. The check at 559 makes sure Line drew a bar.
    line.resize(line.find(']') + 1);
    if (!unit.empty())
        line += "  " + std::to_string(position) + "/" + std::to_string(maximum) + " " + unit;
    return line;
}

void ProgressDisplay::Show(bool force) {
    if (!active_) return;
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (terminal_) {
        if (!force && drawn_ && now - lastDraw_ < kRedrawEvery) return;
        const std::string line = steps_ ? StepLine(position_, maximum_, stepUnit_)
                                        : Line(position_, maximum_, records_, seconds);
        out_ << '\r' << line;
        // Spaces cover any rest of a longer line drawn earlier.
        if (line.size() < drawnWidth_) out_ << std::string(drawnWidth_ - line.size(), ' ');
        out_ << std::flush;
        drawnWidth_ = std::max(drawnWidth_, line.size());
        drawn_ = true;
        lastDraw_ = now;
        return;
    }
    if (maximum_ <= 0) return;
    const int tenth =
        static_cast<int>(std::clamp(static_cast<double>(position_) / maximum_, 0.0, 1.0) * 10);
    // The closing line is printed whenever the last one printed no longer
    // tells the final state, so a log never ends on a count the result
    // contradicts.
    const bool stale = force && (position_ != printedPosition_ || records_ != printedRecords_);
    // With a maximum of 100 and a position of 35, the tenth is 3. The line prints only if no tenth
    // of 3 or more has printed yet, or if the forced line is stale.
    if (tenth <= lastTenth_ && !stale) return;
    lastTenth_ = std::max(lastTenth_, tenth);
    printedPosition_ = position_;
    printedRecords_ = records_;
    out_ << "Progress: "
         << (steps_ ? StepLine(position_, maximum_, stepUnit_, 10)
                    : Line(position_, maximum_, records_, seconds, 10))
         << "\n"
         << std::flush;
}

void ProgressDisplay::Clear() {
    if (!terminal_ || !drawn_) return;
    out_ << '\r' << std::string(drawnWidth_, ' ') << '\r' << std::flush;
    drawn_ = false;
}

void ProgressDisplay::End() {
    if (!active_) return;
    Show(true);
    // Moves past the redrawn line so that later output starts on a fresh line.
    if (terminal_ && drawn_) out_ << "\n" << std::flush;
    drawn_ = false;
    active_ = false;
}

bool ErrorStreamIsTerminal(const std::ostream& stream) {
    // Only std::cerr can count as a terminal. Any other stream is always treated as not being one.
    if (&stream != &std::cerr) return false;
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace vizmo::cli
