#pragma once

#include <cstdint>
#include <string>

#include "sim/MemoryImage.h"

namespace vizmo::sim {

// What one 8-byte memory record holds.
enum class RecordKind {
    Erased,       // all bytes 0xFF
    Zero,         // all bytes 0x00 (a flash fault)
    Measurement,  // soil logger: moisture count, three temperature codes, status
    TempOnly,     // thermometer-only logger: one temperature code, status
    Adc,          // dendrometer: converter count, one temperature code, status
    Vadlec,       // a Vadlec sample: seconds within the minute, moisture count
    Date,         // the logger clock: date, time, zone
    Diagnostic,   // a diagnostic code (20xx) and twelve hexadecimal data digits
    Unknown,      // anything else: rendered raw
};

// One record decoded. Temperatures are 12-bit codes in sixteenths of a degree
// (two's complement), counts are raw.
struct MemoryRecord {
    RecordKind kind = RecordKind::Erased;
    int year = 0, month = 0, day = 0;  // Date
    int hour = 0, minute = 0, second = 0;
    int zoneQuarters = 0;  // Date
    int moisture = 0;      // 12 bits
    int t1 = 0, t2 = 0, t3 = 0;
    int status = 0;  // 0..7
    int adc = 0;     // 16 bits
    int diagnosticCode = 0x20EA;
    std::string diagnosticData = "000000000000";  // 12 hexadecimal digits
    MemoryImage::Record raw{};                    // Unknown
};

// Byte layout (byte 0's low five bits tell the kind; hours 0-23 are
// measurements):
//   measurement  b0 = status<<5 | hour, b1 minute, b2-b7 moisture t1 t2 t3 (12 bits each)
//   date         b0 = 24, b1 year-2000, b2 month, b3 day, b4 hour, b5 minute,
//                b6 second, b7 zone (quarter hours, signed)
//   diagnostic   b0 = 25, b1 low byte of the code, b2-b7 the data digits
//   Vadlec       b0 = 26, b1 hour, b2 minute, b3 second, b4-b5 moisture
//   ADC          b0 = status<<5 | 27, b1 hour, b2 minute, b3-b4 count, b5-b6 t1
//   temp-only    b0 = status<<5 | 28, b1 hour, b2 minute, b3-b4 t1
MemoryImage::Record EncodeRecord(const MemoryRecord& record);
MemoryRecord DecodeRecord(const MemoryImage::Record& bytes);

// The safe-read line of a record, without the frame's "@":
//   E=$000100;E;12:30;0ABC;0190;0188;0180;01   measurement (Vadlec: t codes 09C0, -100 degrees)
//   E=$000100;E;12:30;0001;0ADC;0010;0190;01   temp-only (ADC: count split as in "Q", kind digit 3)
//   E=$000108;D;2024/03/17,08:05:09+04         date
//   E=$000110;X;20EC000101001E1E               diagnostic, or X and 16 raw digits
//   E=$3FFFF8;?;FFFFFFFFFFFFFFFF               erased
//   E=$3FFFF8;E;00:00;000;000;000;000          all zero
// `letter` replaces the leading "E" (the seek's "F" answers).
std::string SafeLineText(uint32_t address, const MemoryRecord& record, char letter = 'E');

// The fast-read chunk of a record without the frame's "@" (18 characters);
// erased and unknown records have none (empty text).
std::string ChunkText(const MemoryRecord& record);

// A temperature in degrees as the logger codes it, and back.
int TemperatureCode(double degrees);
double TemperatureOfCode(int code);

}  // namespace vizmo::sim
