/*
 * Converts between the 8-byte record layout and MemoryRecord, and renders decoded records as
 * safe-read lines and fast-read chunks. Both directions use byte 0's low five bits as the kind
 * tag, values below 24 being the hour of a measurement. The all-0xFF and all-0x00 patterns are
 * tested before the tag. The text functions take decoded records only, so fields that a kind does
 * not store show the MemoryRecord defaults.
 */
#include "sim/MemoryRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/Digits.h"

namespace vizmo::sim {

namespace {

constexpr int kDateTag = 24;
constexpr int kDiagnosticTag = 25;
constexpr int kVadlecTag = 26;
constexpr int kAdcTag = 27;
constexpr int kTempOnlyTag = 28;
// A Vadlec sample carries no temperatures; the line says -100 degrees.
constexpr int kNoTemperatureCode = 0x9C0;

// Any other character counts as 0, so diagnostic data with stray characters still encodes.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// The fast read's zone byte: a positive zone as it is; a negative one as 128
// plus its two decimal digits written as hexadecimal nibbles.
int ZoneByte(int zoneQuarters) {
    // -14 quarters gives 128 + 0x14 = 0x94; +16 stays 0x10.
    if (zoneQuarters >= 0) return zoneQuarters;
    const int z = -zoneQuarters;
    return 128 + (z / 10) * 16 + z % 10;
}

std::string ClockText(const MemoryRecord& r) {
    // The zone is the sign and two digits of quarter hours: -8 gives "-08".
    const int z = r.zoneQuarters;
    return Dec(r.year, 4) + "/" + Dec(r.month, 2) + "/" + Dec(r.day, 2) + "," + Dec(r.hour, 2) +
           ":" + Dec(r.minute, 2) + ":" + Dec(r.second, 2) + (z < 0 ? "-" : "+") +
           Dec(z < 0 ? -z : z, 2);
}

std::string TimeText(const MemoryRecord& r) {
    return Dec(r.hour, 2) + ":" + Dec(r.minute, 2);
}

// The "Q" shape of loggers with a converter: count high byte and the last
// digit of the low byte, kind digit; 0ADC; low byte, kind digit, 0; t1; status.
std::string ConverterFields(int count, int t1, int status, char kindDigit) {
    // Count 0x1234 with kind digit '3' gives "1243;0ADC;3430;" before t1 and status; the temp-only
    // example in the header is count 0 with digit '1'.
    const std::string hi = Hex((count >> 8) & 0xFF, 2);
    const std::string lo = Hex(count & 0xFF, 2);
    return hi + lo[1] + kindDigit + ";0ADC;" + lo + kindDigit + "0;" + Hex(t1 & 0xFFF, 4) + ";" +
           Hex(status & 0xFF, 2);
}

std::string RawHex(const MemoryImage::Record& bytes) {
    std::string out;
    for (uint8_t b : bytes) out += Hex(b, 2);
    return out;
}

}  // namespace

MemoryImage::Record EncodeRecord(const MemoryRecord& r) {
    MemoryImage::Record b{};
    auto u8 = [](int v) { return static_cast<uint8_t>(v & 0xFF); };
    // Three status bits sit above the five tag bits of byte 0 in measurement, ADC and temp-only
    // records.
    const int status = (r.status & 0x7) << 5;
    switch (r.kind) {
        case RecordKind::Erased:
            b.fill(0xFF);
            break;
        case RecordKind::Zero:
            b.fill(0x00);
            break;
        case RecordKind::Measurement: {
            // The hour keeps five bits; only 0-23 decode back as a measurement, since 24-31 are
            // the other tags.
            b[0] = u8(status | (r.hour & 0x1F));
            b[1] = u8(r.minute);
            // Four 12-bit values packed into 48 bits with moisture highest, then written high byte
            // first into bytes 2-7.
            const uint64_t v = (uint64_t(r.moisture & 0xFFF) << 36) |
                               (uint64_t(r.t1 & 0xFFF) << 24) | (uint64_t(r.t2 & 0xFFF) << 12) |
                               uint64_t(r.t3 & 0xFFF);
            for (int i = 0; i < 6; ++i) b[2 + i] = u8(static_cast<int>(v >> (8 * (5 - i))));
            break;
        }
        case RecordKind::Date:
            // One byte of year offset means only 2000-2255 come back; the zone is stored as its
            // low byte and decoded as signed.
            b = {u8(kDateTag), u8(r.year - 2000), u8(r.month),  u8(r.day),
                 u8(r.hour),   u8(r.minute),      u8(r.second), u8(r.zoneQuarters)};
            break;
        case RecordKind::Diagnostic:
            b[0] = u8(kDiagnosticTag);
            // Only the low byte of the code is stored; decoding always gives 0x2000 plus that
            // byte.
            b[1] = u8(r.diagnosticCode);
            for (int i = 0; i < 6; ++i) {
                const std::size_t k = static_cast<std::size_t>(2 * i);
                // Missing digits past the end of diagnosticData count as '0'; digits past the
                // twelfth are ignored.
                const char hi = k < r.diagnosticData.size() ? r.diagnosticData[k] : '0';
                const char lo = k + 1 < r.diagnosticData.size() ? r.diagnosticData[k + 1] : '0';
                b[2 + i] = u8(HexDigit(hi) * 16 + HexDigit(lo));
            }
            break;
        case RecordKind::Vadlec:
            // Only time and moisture are stored; Vadlec records have no status bits or
            // temperatures.
            b = {u8(kVadlecTag),
                 u8(r.hour),
                 u8(r.minute),
                 u8(r.second),
                 u8(r.moisture >> 8),
                 u8(r.moisture),
                 0,
                 0};
            break;
        case RecordKind::Adc:
            b = {u8(status | kAdcTag),
                 u8(r.hour),
                 u8(r.minute),
                 u8(r.adc >> 8),
                 u8(r.adc),
                 u8(r.t1 >> 8),
                 u8(r.t1),
                 0};
            break;
        case RecordKind::TempOnly:
            b = {u8(status | kTempOnlyTag),
                 u8(r.hour),
                 u8(r.minute),
                 u8(r.t1 >> 8),
                 u8(r.t1),
                 0,
                 0,
                 0};
            break;
        case RecordKind::Unknown:
            // An Unknown record writes back its raw bytes unchanged.
            b = r.raw;
            break;
    }
    return b;
}

MemoryRecord DecodeRecord(const MemoryImage::Record& b) {
    MemoryRecord r;
    // r keeps its defaults, and the default kind is Erased.
    if (std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0xFF; })) return r;
    if (std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0x00; })) {
        r.kind = RecordKind::Zero;
        return r;
    }
    const int tag = b[0] & 0x1F;
    // Read for every tag and cleared below for the kinds that carry none.
    r.status = b[0] >> 5;
    if (tag < 24) {
        r.kind = RecordKind::Measurement;
        r.hour = tag;
        r.minute = b[1];
        uint64_t v = 0;
        for (int i = 0; i < 6; ++i) v = (v << 8) | b[2 + i];
        r.moisture = static_cast<int>((v >> 36) & 0xFFF);
        r.t1 = static_cast<int>((v >> 24) & 0xFFF);
        r.t2 = static_cast<int>((v >> 12) & 0xFFF);
        r.t3 = static_cast<int>(v & 0xFFF);
        return r;
    }
    // Date, diagnostic, Vadlec and unknown records have no status; ADC and temp-only read it
    // again.
    r.status = 0;
    switch (tag) {
        case kDateTag:
            r.kind = RecordKind::Date;
            r.year = 2000 + b[1];
            r.month = b[2];
            r.day = b[3];
            r.hour = b[4];
            r.minute = b[5];
            r.second = b[6];
            // Through int8_t, bytes 0x80-0xFF turn negative: 0xF0 reads as -16.
            r.zoneQuarters = static_cast<int8_t>(b[7]);
            return r;
        case kDiagnosticTag:
            r.kind = RecordKind::Diagnostic;
            r.diagnosticCode = 0x2000 | b[1];
            r.diagnosticData.clear();
            // The six data bytes come back as twelve hexadecimal digits.
            for (int i = 2; i < 8; ++i) r.diagnosticData += Hex(b[static_cast<std::size_t>(i)], 2);
            return r;
        case kVadlecTag:
            r.kind = RecordKind::Vadlec;
            r.hour = b[1];
            r.minute = b[2];
            r.second = b[3];
            r.moisture = ((b[4] << 8) | b[5]) & 0xFFF;
            return r;
        case kAdcTag:
            r.kind = RecordKind::Adc;
            r.status = b[0] >> 5;
            r.hour = b[1];
            r.minute = b[2];
            r.adc = (b[3] << 8) | b[4];
            r.t1 = ((b[5] << 8) | b[6]) & 0xFFF;
            return r;
        case kTempOnlyTag:
            r.kind = RecordKind::TempOnly;
            r.status = b[0] >> 5;
            r.hour = b[1];
            r.minute = b[2];
            r.t1 = ((b[3] << 8) | b[4]) & 0xFFF;
            return r;
        // Tags 29-31 have no kind; their bytes are kept for raw display and re-encoding.
        default:
            r.kind = RecordKind::Unknown;
            r.raw = b;
            return r;
    }
}

std::string SafeLineText(uint32_t address, const MemoryRecord& r, char letter) {
    // Prefix: letter, "=$", six address digits and ";"; the kind letter of the record follows.
    std::string line = std::string(1, letter) + "=$" + Hex(address & 0xFFFFFF, 6) + ";";
    switch (r.kind) {
        case RecordKind::Erased:
            return line + "?;FFFFFFFFFFFFFFFF";
        case RecordKind::Zero:
            return line + "E;00:00;000;000;000;000";
        case RecordKind::Measurement:
            return line + "E;" + TimeText(r) + ";" + Hex(r.moisture & 0xFFF, 4) + ";" +
                   Hex(r.t1 & 0xFFF, 4) + ";" + Hex(r.t2 & 0xFFF, 4) + ";" + Hex(r.t3 & 0xFFF, 4) +
                   ";" + Hex(r.status & 0xFF, 2);
        case RecordKind::Vadlec: {
            // All three temperature fields carry the no-temperature code, and the status is always
            // "00".
            const std::string none = Hex(kNoTemperatureCode, 4);
            return line + "E;" + TimeText(r) + ";" + Hex(r.moisture & 0xFFF, 4) + ";" + none + ";" +
                   none + ";" + none + ";00";
        }
        case RecordKind::TempOnly:
            // Temp-only uses the converter shape with count 0 and kind digit 1.
            return line + "E;" + TimeText(r) + ";" + ConverterFields(0, r.t1, r.status, '1');
        case RecordKind::Adc:
            return line + "E;" + TimeText(r) + ";" + ConverterFields(r.adc, r.t1, r.status, '3');
        case RecordKind::Date:
            return line + "D;" + ClockText(r);
        case RecordKind::Diagnostic:
            // Code and data run together with no separator: sixteen digits after "X;".
            return line + "X;" + Hex(static_cast<unsigned>(r.diagnosticCode) & 0xFFFF, 4) +
                   r.diagnosticData;
        case RecordKind::Unknown:
            return line + "X;" + RawHex(r.raw);
    }
    // Reached only by a kind value outside the enumerators.
    return line;
}

std::string ChunkText(const MemoryRecord& r) {
    switch (r.kind) {
        case RecordKind::Erased:
        case RecordKind::Unknown:
            // Having no chunk is what makes FastRead stop before these records.
            return "";
        case RecordKind::Zero:
            return "D" + std::string(17, '0');
        case RecordKind::Measurement:
            return "D" + Dec(r.hour, 2) + Dec(r.minute, 2) + Hex(r.moisture & 0xFFF, 3) +
                   Hex(r.t1 & 0xFFF, 3) + Hex(r.t2 & 0xFFF, 3) + Hex(r.t3 & 0xFFF, 3) +
                   Dec(r.status % 10, 1);
        case RecordKind::TempOnly:
            return "D" + Dec(r.hour, 2) + Dec(r.minute, 2) + "000" + Hex(r.t1 & 0xFFF, 3) +
                   "000000" + Dec(r.status % 10, 1);
        case RecordKind::Adc:
            return "D" + Dec(r.hour, 2) + Dec(r.minute, 2) + Hex((r.adc >> 8) & 0xFF, 2) + "0ADC" +
                   Hex(r.adc & 0xFF, 2) + "0" + Hex(r.t1 & 0xFFF, 3) + "0";
        case RecordKind::Vadlec:
            // Vadlec chunks carry no hour or minute, only the second, after "D0A".
            return "D0A" + Dec(r.second, 2) + Hex(r.moisture & 0xFFF, 3) + std::string(10, '0');
        case RecordKind::Date:
            return "DD" + Dec(r.year, 4) + Dec(r.month, 2) + Dec(r.day, 2) + Dec(r.hour, 2) +
                   Dec(r.minute, 2) + Dec(r.second, 2) + Hex(ZoneByte(r.zoneQuarters) & 0xFF, 2);
        case RecordKind::Diagnostic:
            return "DD" + Hex(static_cast<unsigned>(r.diagnosticCode) & 0xFFFF, 4) +
                   r.diagnosticData.substr(0, 12);
    }
    return "";
}

int TemperatureCode(double degrees) {
    // Rounded to sixteenths and kept to 12 bits, so negatives wrap: -1.5 gives -24, which masks to
    // 0xFE8.
    return static_cast<int>(std::lround(degrees * 16)) & 0xFFF;
}

double TemperatureOfCode(int code) {
    code &= 0xFFF;
    // Codes from 2048 up are negative: 0xFE8 gives (4072 - 4096) / 16 = -1.5.
    return (code < 2048 ? code : code - 4096) / 16.0;
}

}  // namespace vizmo::sim
