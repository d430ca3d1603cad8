/*
 * Turns memory read replies into Measurement records. DecodeReply cuts a reply into 19-character
 * chunks and hands each to the date decoder or the data decoder. Both write one current record, so
 * a data chunk inherits the date, and every field it does not carry, from earlier chunks, even
 * across replies. Each data chunk is dated, compared with fPreviousMeasurement, partly copied into
 * it, and posted with the running number fEventsCount.
 */
#include "protocol/ReplyParser.h"

#include "base/NumberFormat.h"
#include "base/NumberParse.h"
#include "base/Rounding.h"
#include "base/TextFunctions.h"
#include "protocol/FieldReaders.h"

namespace vizmo {

namespace {

constexpr std::size_t kChunkSize = 19;

// The counters are the caller's 32-bit integers and wrap like them instead
// of overflowing.
std::int32_t Add(std::int32_t a, std::int64_t b) {
    // Adding modulo 2^32 through unsigned types avoids signed overflow, so Add(2147483647, 1)
    // gives -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

int TypeNumber(LoggerKind t) {
    return static_cast<int>(t);
}

}  // namespace

ReplyParser::ReplyParser() {
    fMeasurement.TmpNan = fTmpNan;
}

void ReplyParser::SetTmpNan(std::int32_t value) {
    fTmpNan = value;
    fMeasurement.TmpNan = value;
}

std::int32_t ReplyParser::MicroConv(std::int32_t n) const {
    if (!fShowMicro) return n;
    if (n <= 255) return 8890;
    if (n <= 1279) return 0;
    // Adding 0.5 before truncating rounds to nearest: with slope 0.5 and intercept 1280, n = 1301
    // gives Trunc(10.5 + 0.5) = 11.
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(Trunc((n - fMicroInter) * fMicroSlope + 0.5)));
}

double ReplyParser::timeDelta(DateTime current, DateTime previous) {
    if (previous < 1.0 / 1440) return 0;
    return current - previous;
}

void ReplyParser::DecodeReply(std::string_view reply, std::int32_t& check, std::string& rest,
                              std::int32_t& count, std::int32_t& idx, std::int32_t& addr) {
    std::string_view tail = reply;
    count = 0;
    if (reply.find("@D") != std::string_view::npos) {
        // The address advances in a copy, so addr changes only from the tail. Three chunks from
        // address 100 leave a at 124, count at 3 and check 24 higher.
        std::int32_t a = addr;
        // Once "@D" appears anywhere, the first 19 characters are decoded even if the reply does
        // not start with it. The loop goes on while at least five characters remain and contain
        // "@D", and the last chunk may be shorter than 19.
        do {
            const std::string_view chunk = tail.substr(0, kChunkSize);
            if (chunk.find("@DD") != std::string_view::npos)
                DecodeDateChunk(chunk, a);
            else
                DecodeDataChunk(chunk, a);
            count = Add(count, 1);
            idx = Add(idx, 1);
            a = Add(a, 8);
            tail.remove_prefix(chunk.size());
        } while (tail.size() >= 5 && tail.find("@D") != std::string_view::npos);
        check = Add(check, std::int64_t{8} * count);
    }

    if (tail.empty()) return;
    // Only the text before the first ";" is searched for "=", so "A=$0001A0;..." yields 0x1A0 =
    // 416.
    const std::string_view first = tail.substr(0, tail.find(';'));
    // The address follows "=$", hence the read from the second character.
    addr = ReadHexInt(TextAfter("=", first), 2, 7);
    rest = std::string(tail);
}

void ReplyParser::DecodeDateChunk(std::string_view chunk, std::int32_t address) {
    const std::int32_t year = ReadDecInt(chunk, 4, 4);
    // Characters 4-7 hold the year. A value of 2000 or less marks a diagnostic chunk, which
    // changes no date field.
    if (year <= 2000) {
        fMeasurement.Address = address;
        fMeasurement.diagnosticCode = MidText(chunk, 4, 4);
        fMeasurement.diagnosticData = MidText(chunk, 8, 12);
        if (fEvents) fEvents->OnDiagnosticChunk(fMeasurement);
        return;
    }

    fMeasurement.year = static_cast<std::uint16_t>(year);
    fMeasurement.month = ReadDecByte(chunk, 8, 2);
    fMeasurement.day = ReadDecByte(chunk, 10, 2);
    fMeasurement.hh = ReadDecByte(chunk, 12, 2);
    fMeasurement.mm = ReadDecByte(chunk, 14, 2);
    fMeasurement.ss = ReadDecByte(chunk, 16, 2);
    // Zone bytes above 80 hold a negative zone as 128 minus a two-digit
    // decimal number written in hexadecimal nibbles.
    const int c = ReadHexByte(chunk, 18, 2);
    // Bytes up to 80 are stored as they are. Byte 0x6E (110) gives e = 18 = 0x12, decoded nibble
    // by nibble as 2 + 10 × 1 = 12.
    if (c <= 80) {
        fMeasurement.gtm = c;
    } else {
        const int e = 128 - c;
        fMeasurement.gtm = e % 16 + 10 * (e / 16);
    }

    DateTime date = 0;
    // A date that cannot exist keeps the fields just read but sends no status text.
    if (!TryEncodeDate(fMeasurement.year, fMeasurement.month, fMeasurement.day, date)) return;
    const std::int64_t days = Trunc(fClock() - date);
    if (fReportQueue) {
        WorkerReport bar;
        bar.typ = WorkerReportKind::tStatBar;
        bar.pos = 0;
        bar.msg = Format("%2d.%2d/%d: Remain:%3d days", fMeasurement.day, fMeasurement.month,
                         fMeasurement.year, days);
        // A status text may be dropped when the window lags; the records
        // themselves never are (PostMeasurement).
        fReportQueue->TryPut(0, std::move(bar));
    }
}

void ReplyParser::DecodeDataChunk(std::string_view chunk, std::int32_t address) {
    Measurement& m = fMeasurement;
    m.Address = address;
    m.ErFlag = 0;

    // The chunk kind is chosen by markers: "0A" at characters 3-4 is checked first, then "ADC" at
    // 10-12, and anything else is a normal chunk.
    if (MidText(chunk, 3, 2) == "0A") {
        m.ss = ReadDecByte(chunk, 5, 2);
        m.hum = ReadHexInt(chunk, 7, 3);
        m.t1 = m.t2 = m.t3 = -100.0;
        m.mvs = 0;
        if (fEvents) fEvents->OnVadlecSamples();
    } else if (MidText(chunk, 10, 3) == "ADC") {
        m.hh = ReadDecByte(chunk, 3, 2);
        m.mm = ReadDecByte(chunk, 5, 2);
        m.ss = 0;
        // Unlike every other field, a garbled ADC count is not guessed at:
        // the conversion error ends this reply.
        const std::int32_t count = StrToInt("$" + MidText(chunk, 7, 2) + MidText(chunk, 13, 2));
        m.adc = count;
        m.hum = MicroConv(count);
        if (fDevType != LoggerKind::dAD && fDevType != LoggerKind::dAdMicro) {
            m.adc = fHumNan;
            m.hum = fHumNan;
        }
        m.t1 = TempFromCode(ReadHexInt(chunk, 16, 3));
        m.t2 = m.t3 = static_cast<double>(fTmpNan);
    } else {
        m.hh = ReadDecByte(chunk, 3, 2);
        m.mm = ReadDecByte(chunk, 5, 2);
        m.hum = ReadHexInt(chunk, 7, 3);
        m.t1 = TempFromCode(ReadHexInt(chunk, 10, 3));
        m.t2 = TempFromCode(ReadHexInt(chunk, 13, 3));
        m.t3 = TempFromCode(ReadHexInt(chunk, 16, 3));
        m.mvs = ReadDecByte(chunk, 19, 1);
        m.ss = 0;
        if (m.mm > 60) m.mm = static_cast<std::uint8_t>(m.mm - 60);
        m.RawFields = MidText(chunk, 3, 16);
        if (fDevType == LoggerKind::dTempOnly) {
            m.t2 = m.t3 = static_cast<double>(fTmpNan);
            m.hum = fHumNan;
        }
    }

    // mvs is overwritten by device kind after the chunk branch: dUnknown gives -1, and dVizmo3
    // rereads the digit at 19 even for ADC and Vadlec chunks.
    switch (fDevType) {
        case LoggerKind::dUnknown:
            m.mvs = -1;
            break;
        case LoggerKind::dVizmo3:
            m.mvs = ReadDecByte(chunk, 19, 1);
            break;
        case LoggerKind::dVizmo4:
        case LoggerKind::dVadlec:
        case LoggerKind::dTempOnly:
            m.mvs = 200 + TypeNumber(fDevType);
            break;
        case LoggerKind::dAD:
            // The switch to dAdMicro lasts for later chunks. Those land in the dAdMicro case and
            // keep whatever mvs the chunk branch left.
            if (fShowMicro) fDevType = LoggerKind::dAdMicro;
            m.mvs = 200 + TypeNumber(fDevType);
            break;
        case LoggerKind::dAdMicro:
        case LoggerKind::d97:
            break;
    }
    m.DeviceType = fDevType;
    m.serial = fSerial;

    EncodeRecordDateTime(m);
    m.ReplyChunk = std::string(chunk);
    // The gap is taken before the previous record is overwritten below, and only the time and
    // temperature fields are copied there.
    m.timeDelta = timeDelta(m.dateTime, fPreviousMeasurement.dateTime);

    fPreviousMeasurement.hh = m.hh;
    fPreviousMeasurement.mm = m.mm;
    fPreviousMeasurement.ss = m.ss;
    fPreviousMeasurement.year = m.year;
    fPreviousMeasurement.month = m.month;
    fPreviousMeasurement.day = m.day;
    fPreviousMeasurement.dateTime = m.dateTime;
    fPreviousMeasurement.serial = m.serial;
    fPreviousMeasurement.t1 = m.t1;
    fPreviousMeasurement.t2 = m.t2;
    fPreviousMeasurement.t3 = m.t3;

    PostMeasurement();
}

void ReplyParser::PostMeasurement() {
    // The number is taken before the increment, so the first record after a reset to 0 gets idx 0.
    fMeasurement.idx = fEventsCount;
    // A measurement is the data the user came for, so a full main queue is
    // waited on rather than dropped; only a consumer that stays away for the
    // whole time-out (or a closed queue) loses a record, and that is counted.
    if (fRecordSink) {
        fRecordSink(fMeasurement);
    } else if (!fMeasurementQueue || !fMeasurementQueue->PutWait(0, fMeasurement, fPostTimeout)) {
        ++fLost;
    }
    fEventsCount = Add(fEventsCount, 1);
}

}  // namespace vizmo
