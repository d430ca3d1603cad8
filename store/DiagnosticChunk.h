#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/DataTables.h"
#include "worker/records/Records.h"

namespace vizmo {

// NB-IoT diagnostic chunks: a four-character hexadecimal code and twelve data
// characters, dated by the last date chunk before them.

// Status text of a modem progress byte (code 20EC): each bit is one stage of
// a transmission reached.
std::string RnbStatusText(int rnb);

// A six-digit YYMMDD date (year 2000 + YY); the zero date when it is not a
// valid date. A part that is not a number (or missing) counts as 2000.
DateTime DiagnosticDate(std::string_view yymmdd);

struct DiagnosticEntry {
    DiagnosticRow row;  // pkey left for the table
    std::string line;   // line of the diagnostic trace file
};

// The table row and trace line for the diagnostic chunk held in the record
// (diagnosticCode, diagnosticData, Address, and the date and time of the last date
// chunk). Nothing when that date and time are not valid. Code 20EE carries
// its own date-time; an invalid one throws ConvertError.
std::optional<DiagnosticEntry> DecodeDiagnosticChunk(const Measurement& m);

}  // namespace vizmo
