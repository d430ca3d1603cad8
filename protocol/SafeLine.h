#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/DateTime.h"
#include "protocol/Records.h"

// One answer of the safe memory read "E": the record's address part, its kind
// and the kind's fields, separated by ";":
//
//   @E=$000100;E;12:30;0ABC;0190;0188;0180;01   measurement
//   @E=$000108;D;2024/03/17,08:05:09+04         date record
//   @E=$3FFFF8;?;FFFFFFFFFFFFFFFF               empty memory
//   @E=$000110;C;... / &;... / A;... / M;... / X;...
//
// A safe-mode download decodes its records one line at a time into a single
// running record (the worker's download record); what the lines of one
// download share lives in SafeLineSession, what the worker sets once in
// SafeLineSettings, and what the reader reports goes through SafeLineOutput.
// The reader itself needs no thread, so the worker, the fuzzers and the tests
// drive it alike.

namespace vizmo {

// What carries over from line to line within one download. A download starts
// with a fresh session; the worker also clears the record's dtFound and sets
// its year to 42405 ("no date yet") before the first line.
struct SafeLineSession {
    Measurement previous;      // the last measurement handed on
    bool hasPrevious = false;  // `previous` holds one
    DateTime lastDate = 0;     // date (midnight) of the last valid clock or date record
    bool midnightFix = false;  // dates are made up; roll them over at midnight
    bool vadlec = false;       // bit 0x20 of the last mode record
};

struct SafeLineSettings {
    LoggerKind deviceType = LoggerKind::dUnknown;  // kind of the attached logger
    std::int32_t MvcNan = 0;
    std::int32_t HumNan = 0;
    std::int32_t TmpNan = 0;
    bool RepairMode = false;
    // Micrometre conversion of a dendrometer count; none when empty.
    std::function<std::int32_t(std::int32_t)> microConv;
    // The local clock for the days-remaining text; Now() when empty.
    std::function<DateTime()> now;
};

// Any of these may be left empty.
struct SafeLineOutput {
    std::function<void(const std::string& text)> postMessage;
    std::function<void(int panel, const std::string& text)> postStatusText;
    std::function<void(int position)> postProgress;
    // The finished measurement and its whole line, for the data file. The
    // record may be corrected in place; the corrected one becomes `previous`.
    std::function<void(Measurement& record, const std::string& line)> addMeasurement;
};

// Decodes one line into `record` (ErFlag 0, or 1 for empty memory, or 2 for a
// line with fewer than two fields or a measurement short of its five value
// fields). Returns false for those malformed lines, for a mode record whose
// field is not hexadecimal and for an unknown kind (posting "Vac engine
// ERROR, unknown state from viewer"); true otherwise, also for date records
// whose clock text does not read (they store nothing).
//
// Throws ConvertError from ParseValuesReply when a value field of a
// measurement is not hexadecimal; nothing is handed on then. Exceptions of
// the output callbacks pass through.
//
// A date record sets dtFound on the record; in a repair reading the first one
// that finds it clear sizes the progress bar in days (-days, then 0) and
// later ones move it.
bool ParseSafeLine(std::string_view line, Measurement& record, SafeLineSession& session,
                   const SafeLineSettings& settings, const SafeLineOutput& output = {});

}  // namespace vizmo
