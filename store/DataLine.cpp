/*
 * Turns one measurement into a semicolon-separated data line: the year check decides whether a
 * line is written at all, the time repair masks out-of-range fields and flags them, and the
 * formatter joins the fields.
 */
#include "store/DataLine.h"

#include "base/DatePattern.h"
#include "base/DateTime.h"
#include "base/NumberFormat.h"

namespace vizmo {

bool IsDataLineYear(int year) {
    return year >= 2001 && year <= 2099;
}

void RepairMeasurementTime(Measurement& m) {
    const uint8_t incoming = m.ErFlag;
    m.ErFlag = 0;
    // Only values above the limit are masked, so 60 itself passes; an hour of 75 becomes 75 & 60 =
    // 8 and sets ErFlag 1.
    const auto clamp = [&](uint8_t& field, uint8_t limit, uint8_t mask) {
        if (field > limit) {
            field = static_cast<uint8_t>(field & mask);
            m.ErFlag = 1;
        }
    };
    clamp(m.hh, 60, 60);
    clamp(m.mm, 60, 60);
    clamp(m.ss, 60, 60);
    clamp(m.month, 12, 12);
    clamp(m.day, 31, 60);
    // The incoming flag comes back only when no field needed repair, so a repair's 1 replaces it.
    if (m.ErFlag == 0) m.ErFlag = incoming;

    if (m.dateTime < 1.0) EncodeRecordDateTime(m);
}

std::string FormatMeasurementLine(const Measurement& m, std::size_t lineIndex,
                                  std::string_view datePattern, char decimalSeparator) {
    std::string line;
    line.reserve(72);  // a usual line fits: one allocation instead of several
    const auto field = [&line](const std::string& text) {
        line += text;
        line += ';';
    };
    field(IntToStr(static_cast<std::int64_t>(lineIndex)));
    field(FormatDateTime(datePattern, m.dateTime));
    field(IntToStr(m.gtm));
    field(FloatToStr(m.t1, decimalSeparator));
    field(FloatToStr(m.t2, decimalSeparator));
    field(FloatToStr(m.t3, decimalSeparator));
    field(IntToStr(m.hum));
    field(IntToStr(m.mvs));
    field(IntToStr(m.ErFlag));
    return line;
}

}  // namespace vizmo
