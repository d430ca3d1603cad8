#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"

namespace vizmo {

// How the date-times of one data file are written. The files come from this
// program under any pattern a user chose, from older versions and from other
// tools, so the format is worked out per file rather than assumed.
struct DateFormat {
    std::string shortDatePattern = "dd.mm.yyyy";
    char dateSeparator = '.';
    std::string longTimePattern = "hh:nn:ss";
    char timeSeparator = ':';
    // Short date pattern and long time pattern together, for writing.
    std::string longDatePattern = "dd.mm.yyyy hh:nn:ss";

    // Reads a date-time text in this format.
    bool TryParse(std::string_view text, DateTime& out) const;

    bool operator==(const DateFormat&) const = default;
};

// "," when the line holds more commas than semicolons, else ";".
char FieldSeparatorOf(std::string_view line);

// The pieces of a line between field separators, empty ones kept except a
// trailing empty piece (data lines end with the separator).
std::vector<std::string_view> SplitFields(std::string_view line, char separator);

// The second field of a line, where every data line keeps its date-time;
// empty when the line has none (an empty line, "File is empty"). Looks only
// as far as the second separator and allocates nothing, so it may be asked of
// every line of a large file.
std::string_view DateTimeTextOf(std::string_view line);

// The lines a detection looks at: line 0 and every 96th line after it (one
// day of quarter-hour records), with the number of lines of the file. A file
// of half a million lines needs only these few thousand in memory to be
// recognised.
struct LineSample {
    std::size_t lineCount = 0;
    std::vector<std::string> lines;  // lines 0, 96, 192, ...
    // The last line with a date-time, which a detection must read as well as
    // the first one; empty when there is none. A scan of a file looks only
    // past empty lines (the store's lines without a date) for it.
    std::string lastDateLine;

    static constexpr std::size_t kStep = 96;
    static LineSample FromLines(const std::vector<std::string>& all);
};

// Hands out the lines of a file from its first on, one a call; false at the
// end.
using LineSource = std::function<bool(std::string_view& line)>;

// Recognises the date order of a file from its date columns: a part above 12
// must be the day, a four-character part the year, and the part that changes
// from one day to the next (every 96th line) the day. Examines line 0, 96,
// 192, ... below the last line and stops at the first that settles the day;
// examined lines without a date-time are passed over. A line where both the
// day and the month changed (a file of a few records a day has moved on by
// a month at line 96) settles nothing: either could be the day.
//
// When no examined line settles the order, `readOn` (when given) is read from
// the start until a date has a part above 12, which decides; lines that are
// no such date are passed over. When none does, the detection gives what it
// gave before reading on: the order the first line with both changes
// suggests, the changing part taken for the day, or else nothing.
//
// Nothing (then GuessDateFormat decides) when no line settles it, when line 0
// has no date-time, when the codes do not name day, month and year once each
// (a two-digit year above 12 looks like a day), and when the format found
// cannot read the first and the last date-time of the file (a month that
// changed by line 96 looks like the changing day).
// Throws std::runtime_error "Cannot find separator" when the first date has
// neither "/" nor ".", and ConvertError for a time text that is no time on an
// examined line.
std::optional<DateFormat> DetectDateFormat(const LineSample& sample, const LineSource& readOn = {});
// Over the lines of a whole file, reading on through them when needed.
std::optional<DateFormat> DetectDateFormat(const std::vector<std::string>& lines);

// The first part position (0-2) whose numbers differ between two date texts,
// counting only parts shorter than 3 characters in `other`; -1 when none.
// Both are split at the separator of `first` ("/" or "."; else throws
// "Cannot find separator"), each into its leading integer parts.
int FindChangingPart(std::string_view first, std::string_view other);

// A format from one date-time text alone: a four-character first part means
// year first, a four-character last part month first; otherwise only the
// separators of `base` change.
DateFormat GuessDateFormat(std::string_view dateTimeText, DateFormat base = {});

// A time of day "h:n[:s]", optionally followed by " AM" or " PM" (dropped,
// not applied). Throws ConvertError when it is not a valid time.
DateTime ParseTimeText(std::string_view text);

}  // namespace vizmo
