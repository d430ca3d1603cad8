/*
 * Decodes NB-IoT logger answers by fixed character positions counted from 1. ParseStatus97 turns
 * the status into a state text and two dates. ParsePage97 sends each diagnostic page to a filler
 * that copies its text fields and derives a few values from them. Each filler writes only its own
 * page's fields.
 */
#include "protocol/Nb97.h"

#include <cstdint>
#include <string>

#include "base/DateTime.h"
#include "base/NumberFormat.h"
#include "base/NumberParse.h"
#include "base/TextFunctions.h"
#include "protocol/FieldReaders.h"

namespace vizmo {

namespace {

// YYMMDD from `start`; 0 when it is not a date. A two-digit year of 0 stays
// 0 and so makes the date invalid.
DateTime shortDate(std::string_view s, int start) {
    // For "240301" the year reads as 24 and becomes 2024, with month 03 and day 01.
    int year = ReadDecByte(s, start, 2);
    if (year > 0) year += 2000;
    DateTime d = 0;
    return TryEncodeDate(year, ReadDecByte(s, start + 2, 2), ReadDecByte(s, start + 4, 2), d) ? d
                                                                                              : 0;
}

// The "$" prefix makes the parser read hexadecimal, and it throws instead of guessing, so an empty
// or non-hex field ends the page.
std::int32_t strictHex(const std::string& digits) {
    return StrToInt("$" + digits);
}

void page0(std::string_view s, NbDiagnosticPages& e) {
    e.logger_status = MidText(s, 1, 2);
    e.logger_bookm = MidText(s, 3, 6);
    e.logger_ID = MidText(s, 9, 8);
    e.logger_days = MidText(s, 17, 4);
    e.logger_led = MidText(s, 29, 2);
    e.logger_bat = MidText(s, 31, 2);
    // The day counter is stored low byte first.
    const std::int32_t low = strictHex(MidText(s, 17, 2));
    const std::int32_t high = strictHex(MidText(s, 19, 2));
    e.logger_days_ok = IntToStr(low + 256 * high);
}

void page1(std::string_view s, NbDiagnosticPages& e) {
    e.nb_slot = MidText(s, 1, 4);
    e.nb_attempt = MidText(s, 5, 2);
    e.nb_reason = MidText(s, 7, 2);
    e.nb_bookm = MidText(s, 9, 6);
    e.nb_closem = MidText(s, 15, 6);
    e.nb_emergencyday = MidText(s, 21, 6);
    e.nb_finalday = MidText(s, 27, 6);
}

void page2(std::string_view s, NbDiagnosticPages& e) {
    e.nb_qccid = MidText(s, 1, 20);
    e.nb_sign = MidText(s, 21, 2);
    e.nb_battery = MidText(s, 23, 4);
    e.nb_packet = MidText(s, 27, 4);
    e.nb_operator = MidText(s, 31, 2);
}

void page3(std::string_view s, NbDiagnosticPages& e) {
    e.nb_startups = MidText(s, 1, 4);
    e.nb_broadcastw = MidText(s, 5, 2);
    e.nb_broadcast = MidText(s, 7, 6);
    e.nb_tracking = MidText(s, 13, 4);
    e.nb_eutran = MidText(s, 17, 8);
    e.nb_qcsq = MidText(s, 25, 8);
    // Three bytes, low byte first.
    e.nb_broadcast_ok =
        IntToStr(strictHex(MidText(s, 11, 2) + MidText(s, 9, 2) + MidText(s, 7, 2)));
    // nb_broadcastw is two hex digits scaled by 0.131, so "0A" gives 10 × 0.131 = 1.31. The
    // three-byte value above reads "123456" as hex 563412.
    e.nb_broadcastw_ok = FloatToStr(strictHex(e.nb_broadcastw) * 0.131);

    // The signal quality packs RSRP, SINR and RSRQ as 3, 3 and 2 decimal
    // digits. Parts that do not read leave the derived texts as they were.
    std::int32_t whole = 0;
    std::int32_t rsrp = 0;
    std::int32_t sinr = 0;
    std::int32_t rsrq = 0;
    // The whole field must first read as one integer before its parts are taken. "10045050" gives
    // RSRP "-100", SINR 45 / 5 - 20 = -11 and RSRQ "-50".
    if (TryStrToInt(e.nb_qcsq, whole) && TryReadDecField(e.nb_qcsq, 1, 3, rsrp) &&
        TryReadDecField(e.nb_qcsq, 4, 3, sinr) && TryReadDecField(e.nb_qcsq, 7, 2, rsrq)) {
        e.nb_eu_rsrp = IntToStr(-std::int64_t{rsrp});
        e.nb_eu_sinr = FloatToStr(sinr / 5.0 - 20);
        e.nb_eu_rsrq = IntToStr(-std::int64_t{rsrq});
    }
}

}  // namespace

bool ParseStatus97(std::string_view answer, Measurement& info) {
    if (answer.find("@.") != std::string_view::npos) return false;
    info.Full97 = TextAfter("=", answer);
    // In "P01E240301F241231" characters 2-3 are "01", which gives "Paperclip wait".
    const std::string state = MidText(info.Full97, 2, 2);
    if (state == "00") {
        info.St97s = "Off";
    } else if (state == "01") {
        info.St97s = "Paperclip wait";
    } else if (state == "02") {
        info.St97s = "Active";
    } else {
        info.St97s = "Unknown";
    }
    // The letters at 4 and 11 are skipped, so Start97 reads "240301" and Stop97 reads "241231".
    info.Start97 = shortDate(info.Full97, 5);
    info.Stop97 = shortDate(info.Full97, 12);
    return true;
}

void ParsePage97(int page, std::string_view pageText, NbDiagnosticPages& pages) {
    switch (page) {
        case 0:
            page0(pageText, pages);
            break;
        case 1:
            page1(pageText, pages);
            break;
        case 2:
            page2(pageText, pages);
            break;
        case 3:
            page3(pageText, pages);
            break;
        default:
            break;
    }
}

}  // namespace vizmo
