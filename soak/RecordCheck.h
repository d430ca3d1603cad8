#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sim/MemoryTruth.h"

// Judges a downloaded data file against the lines a correct download of the
// simulated memory writes. A line is "<index>;<date-time>;<zone>;<t1>;<t2>;
// <t3>;<moisture>;<mvs>;<ErFlag>;": its index is its place in the file, the
// rest says which record it is. A good file is the expected lines or, for a
// download that was cut short, their beginning; the first line that breaks
// this is named with what went wrong there.

namespace vizmo::soak {

// The only line of a data file without records.
inline constexpr std::string_view kEmptyFileLine = "File is empty";

enum class LineFault {
    None,
    WrongLine,   // no expected record reads like it (a wrong value or date)
    Duplicate,   // the same record as an earlier line of the file
    OutOfOrder,  // a record of another place in the memory
    Missing,     // records were left out before it
    WrongIndex,  // the right record under another line number
    TooFew,      // fewer records than there must be
    TooMany,     // lines after the last expected record
};
std::string_view LineFaultName(LineFault fault);

struct FileVerdict {
    LineFault fault = LineFault::None;
    std::size_t line = 0;  // the first bad line, counted from 0
    std::string detail;
    std::size_t records = 0;  // record lines of the file
    bool Ok() const { return fault == LineFault::None; }
};

// A download that read everything: exactly the expected lines ("File is
// empty" when none are expected).
FileVerdict CheckComplete(const std::vector<std::string>& file,
                          const std::vector<std::string>& expected);

// A download that may have stopped early: the first records of the expected
// lines, in their order, at least `atLeast` of them. A file with no records
// ("File is empty", or no lines) holds none.
FileVerdict CheckLeadingPart(const std::vector<std::string>& file,
                             const std::vector<std::string>& expected, std::size_t atLeast);

}  // namespace vizmo::soak
