/*
 * Reads the logger's clock text into a ClockReading by fixed offsets from its separator, and turns
 * that reading into a DateTime. ParseDateTimeReply only checks that each field is a number;
 * TryDateTimeOfReply then checks the calendar. A reading whose Result is true can therefore still
 * fail to encode, as 30 February does.
 */
#include "protocol/DateTimeReply.h"

#include <cstdint>
#include <string>

#include "base/NumberFormat.h"
#include "protocol/FieldReaders.h"

namespace vizmo {

ClockReading ParseDateTimeReply(std::string_view answer, std::string_view separator) {
    ClockReading r;
    r.Result = true;
    // An empty separator counts as not found, because find("") would return 0 and the empty text
    // would be read as the start of the clock. For "C=2024/03/17,08:05:09+04" the separator is
    // found at index 1.
    const std::size_t found = separator.empty() ? std::string_view::npos : answer.find(separator);
    if (found == std::string_view::npos) return r;
    // This turns the 0-based index into the 1-based position of the separator itself. In the
    // example p is 2, so the year is read at 3..6 ("2024"), the zone sign at 22 ('+') and the zone
    // at 23..24 ("04").
    const int p = static_cast<int>(found) + 1;

    // Each field that does not read leaves its message; the last one wins.
    const auto field = [&](int offset, int count, const char* message) -> std::int32_t {
        std::int32_t v = 0;
        if (TryReadDecField(answer, p + offset, count, v)) return v;
        r.Msg = Format(message, answer);
        r.Result = false;
        return 0;
    };
    r.year = static_cast<std::uint16_t>(field(1, 4, "Cannot extract year from %s"));
    r.month = static_cast<std::uint16_t>(field(6, 2, "Cannot extract month from %s"));
    r.day = static_cast<std::uint16_t>(field(9, 2, "Cannot extract day from %s"));
    r.hh = static_cast<std::uint16_t>(field(12, 2, "Cannot extract hourse from %s"));
    r.mm = static_cast<std::uint16_t>(field(15, 2, "Cannot extract minutes from %s"));
    const std::int32_t second = field(18, 2, "Cannot extract seconds from %s");
    r.ss = static_cast<std::uint16_t>(second > 80 ? 0 : second);

    std::int32_t zone = 0;
    // The -99 is stored before the sign is applied. So with '+' an unreadable zone stays -99, and
    // with '-' it becomes 99.
    if (!TryReadDecField(answer, p + 21, 2, zone)) {
        zone = -99;
        r.Msg = Format("cannot extract timezone from %s", answer);
        r.Result = false;
    }
    // The sign is a separate character from the two zone digits, so "-04" reads as 4 and is then
    // negated to -4.
    if (MidText(answer, p + 20, 1) == "-") zone = -zone;
    r.timezone = zone;
    return r;
}

bool TryDateTimeOfReply(const ClockReading& reply, DateTime& out) {
    return TryEncodeDateTime(reply.year, reply.month, reply.day, reply.hh, reply.mm, reply.ss, 0,
                             out);
}

}  // namespace vizmo
