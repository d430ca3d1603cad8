/*
 * Decodes one NB-IoT diagnostic chunk held in a Measurement into a table row and a line for the
 * trace file. DecodeDiagnosticChunk first dates the row from the record's last date chunk. It then
 * switches on the hexadecimal code and reads the fields that code carries from the data
 * characters, using the fixed-position readers. DiagnosticDate handles the embedded YYMMDD dates,
 * and RnbStatusText names the modem progress byte.
 */
#include "protocol/DiagnosticChunk.h"

#include "base/DatePattern.h"
#include "base/DateTime.h"
#include "base/NumberFormat.h"
#include "protocol/FieldReaders.h"

namespace vizmo {

// Each known value is one more low bit set than the one before (0, 1, 3, 7 … 255). Any other
// value, including a set of bits with a gap, gives "Unknown code".
std::string RnbStatusText(int rnb) {
    switch (rnb) {
        case 0:
            return "Wrong data";
        case 1:
            return "Data ok";
        case 3:
            return "Power on bg77 boot";
        case 7:
            return "Boot Up (APP RDY)";
        case 15:
            return "CEREG OK";
        case 31:
            return "OPEN PORT ";
        case 63:
            return "Connect LO";
        case 127:
            return "Send OK";
        case 255:
            return "Disconnect OK";
        default:
            return "Unknown code";
    }
}

// The date is read as YY at 1..2, MM at 3..4 and DD at 5..6, so "240317" gives 17 March 2024. An
// unreadable month falls back to 2000 through ReadDecInt, TryEncodeDate rejects it, and the result
// is the zero date.
DateTime DiagnosticDate(std::string_view yymmdd) {
    DateTime dt = 0;
    if (!TryEncodeDate(2000 + ReadDecInt(yymmdd, 1, 2), ReadDecInt(yymmdd, 3, 2),
                       ReadDecInt(yymmdd, 5, 2), dt))
        return 0;
    return dt;
}

// The row date comes from the record before the code is looked at, so a chunk with an invalid date
// yields nothing whatever its code. The code is read as hexadecimal over its whole length.
std::optional<DiagnosticEntry> DecodeDiagnosticChunk(const Measurement& m) {
    DateTime rowDate = 0;
    if (!TryEncodeDateTime(m.year, m.month, m.day, m.hh, m.mm, m.ss, 0, rowDate))
        return std::nullopt;

    const std::string& data = m.diagnosticData;
    DiagnosticEntry e;
    DiagnosticRow& r = e.row;
    switch (ReadHexInt(m.diagnosticCode, 1, static_cast<int>(m.diagnosticCode.size()))) {
        case 0x20EA:
            // The two dates sit back to back in the data: the first at 1..6, the second at 7..12.
            r.dat1 = DiagnosticDate(MidText(data, 1, 6));
            r.dat2 = DiagnosticDate(MidText(data, 7, 6));
            r.measureType = 234;
            break;
        case 0x20EB:
            r.dat1 = DiagnosticDate(MidText(data, 1, 6));
            // The second date would start at character 10 of twelve, so it
            // never has all its digits.
            r.dat2 = data.size() >= 15 ? DiagnosticDate(MidText(data, 10, 6)) : 0;
            r.measureType = 234;
            break;
        // The data is read as packet at 1..4, attempt at 5..6, reason at 7..8, progress byte at
        // 9..10 and broadcast at 11..12. All of these are hexadecimal, and each unreadable one
        // gives 0.
        case 0x20EC: {
            const int rnb = ReadHexByte(data, 9, 2);
            r.packet = ReadHexInt(data, 1, 4);
            r.attempt = ReadHexByte(data, 5, 2);
            r.reason = ReadHexByte(data, 7, 2);
            r.rnb = static_cast<std::int16_t>(rnb);
            r.statusMsg = RnbStatusText(rnb);
            r.broadCast = ReadHexByte(data, 11, 2);
            break;
        }
        // This code replaces the row date with the date found in its own data. That replacement
        // happens after the earlier validity check, so an invalid embedded date files the row
        // under the zero date rather than returning nothing.
        case 0x20ED:
            rowDate = DiagnosticDate(MidText(data, 1, 6));
            r.timezone = ReadHexByte(data, 7, 2);
            r.slot = MidText(data, 9, 4);
            break;
        case 0x20EE:
            // The logger's own clock at the event; a garbled one is reported
            // to the caller rather than filed under a made-up date.
            rowDate = EncodeDateTime(2000 + ReadDecInt(data, 1, 2), ReadDecInt(data, 3, 2),
                                     ReadDecInt(data, 5, 2), ReadDecInt(data, 9, 2),
                                     ReadDecInt(data, 11, 2), 0);
            r.timezone = static_cast<std::int16_t>(ReadDecInt(data, 7, 2));
            break;
        default:
            break;
    }
    r.Address = m.Address;
    r.datetime = rowDate;
    // The row keeps copies of the code and data cut to 20 characters, while the trace line below
    // keeps them whole.
    r.code = m.diagnosticCode.substr(0, 20);
    r.chunk = data.substr(0, 20);
    // The trace line joins the row date, the address in hexadecimal after "0x", the code and the
    // data, separated by semicolons.
    e.line = Format("%s;0x%s;%s;%s", FormatDateTime("yyyy.mm.dd hh:nn:ss", rowDate),
                    IntToHex(m.Address, 4), m.diagnosticCode, data);
    return e;
}

}  // namespace vizmo
