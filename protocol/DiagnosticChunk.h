#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/Records.h"

namespace vizmo {

// NB-IoT diagnostic chunks: a four-character hexadecimal code and twelve data
// characters, dated by the last date chunk before them.

// Status text of a modem progress byte (code 20EC): each bit is one stage of
// a transmission reached.
std::string RnbStatusText(int rnb);

// A six-digit YYMMDD date (year 2000 + YY); the zero date when it is not a
// valid date. A part that is not a number (or missing) counts as 2000.
DateTime DiagnosticDate(std::string_view yymmdd);

// One NB-IoT diagnostic chunk (a row of the diagnostic trace table). The fields a code does not
// carry stay unset, so a grid shows them empty rather than as 0.
struct DiagnosticRow {
    std::int32_t pkey = 0;
    DateTime datetime = 0;
    std::string code;  // at most 20 characters
    std::int32_t Address = 0;
    std::string chunk;  // at most 20 characters
    std::optional<DateTime> dat1;
    std::optional<DateTime> dat2;
    std::optional<std::int16_t> measureType;
    std::optional<std::int32_t> packet;
    std::optional<std::int32_t> attempt;
    std::optional<std::int16_t> reason;
    std::optional<std::int16_t> rnb;
    std::optional<std::int16_t> broadCast;
    std::optional<std::string> statusMsg;  // at most 40 characters
    std::optional<std::int16_t> timezone;
    std::optional<std::string> slot;
    std::optional<std::string> mdata;  // never filled
};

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
