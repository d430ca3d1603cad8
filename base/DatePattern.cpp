/*
 * Turns a DateTime into text by walking a pattern, and reads date-and-time text back into a
 * DateTime. appendPattern expands each run of field letters from the decoded parts. The letters c,
 * t and ddddd pull in the short-date or long-time pattern from FormatSettings, up to kMaxNesting
 * levels. Quoted text is copied as written, and '/' and ':' become the separators from the
 * settings. Reading goes through one Scanner. scanDate takes three numbers in the order that the
 * short-date pattern's first field implies, scanTime reads an optional time with an AM/PM marker,
 * and TryEncodeDateTime gives the final answer.
 */
#include "DatePattern.h"

#include <algorithm>
#include <cstddef>

#include "Errors.h"

namespace vizmo {

namespace {

// Indexed by month - 1, so month must be 1 to 12 before a name is looked up.
constexpr const char* kShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kLongMonthNames[12] = {"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
// Indexed by Moment::dayOfWeek - 1, where 1 is Sunday.
constexpr const char* kShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

// A pattern may pull in another (c, t, ddddd); those may not pull in more,
// so a settings pattern that names itself cannot recurse forever.
constexpr int kMaxNesting = 2;

// ASCII only and independent of the C locale; anything that is not a lowercase letter comes back
// unchanged.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// pos must not exceed s.size(), or the unsigned subtraction wraps and the length check passes
// wrongly.
bool startsWithNoCase(std::string_view s, std::size_t pos, std::string_view word) {
    if (s.size() - pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (upper(s[pos + i]) != upper(word[i])) return false;
    return true;
}

// Length of the run of the same letter (either case) starting at pos.
std::size_t runLength(std::string_view s, std::size_t pos) {
    // The run counts either case, so "Mm" is a run of 2. pos must index a character of s.
    const char letter = upper(s[pos]);
    std::size_t end = pos;
    while (end < s.size() && upper(s[end]) == letter) ++end;
    return end - pos;
}

// Index just past a quoted literal that opens at pos (the end of the
// pattern when it is never closed).
std::size_t skipQuoted(std::string_view s, std::size_t pos) {
    // Only the same quote character closes the literal. For "'at' hh" at 0, the close is at 3 and
    // the result is 4.
    const std::size_t close = s.find(s[pos], pos + 1);
    return close == std::string_view::npos ? s.size() : close + 1;
}

// The half-day marker that starts at pos, or 0 when none does.
std::size_t markerLength(std::string_view s, std::size_t pos) {
    // Returns how many pattern characters the marker covers, so callers can step past it.
    if (startsWithNoCase(s, pos, "am/pm")) return 5;
    if (startsWithNoCase(s, pos, "a/p")) return 3;
    if (startsWithNoCase(s, pos, "ampm")) return 4;
    return 0;
}

// Any half-day marker outside quotes switches the whole pattern's hours to
// the 12-hour clock, even one written after the hour.
bool usesTwelveHourClock(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'' || c == '"') {
            i = skipQuoted(pattern, i);
        } else if (upper(c) == 'A' && markerLength(pattern, i) != 0) {
            return true;
        } else {
            ++i;
        }
    }
    return false;
}

// minDigits of 0 or 1 pads nothing. Value 7 with minDigits 2 gives "07".
void appendNumber(std::string& out, int value, std::size_t minDigits) {
    const std::string digits = std::to_string(value);
    if (digits.size() < minDigits) out.append(minDigits - digits.size(), '0');
    out += digits;
}

// Decoded once per FormatDateTime call, so nested patterns reuse the same parts instead of
// decoding again.
struct Moment {
    DateTimeParts parts;
    int dayOfWeek;  // 1 = Sunday
};

void appendPattern(std::string& out, std::string_view pattern, const Moment& m,
                   const FormatSettings& fs, int nesting) {
    // Worked out per pattern, so a marker in the outer pattern does not change hours expanded from
    // longTimePattern through 't' or 'c'.
    const bool twelveHour = usesTwelveHourClock(pattern);
    const DateTimeParts& p = m.parts;
    // Any letter updates this, quoted text and separators do not. So in "hh:mm" or "hh'h'mm" the m
    // run means minutes, but in "hh x mm" it means the month.
    char lastField = 0;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        // Upper-casing makes 'n', 's', 't', 'c' and 'z' fields too, so an unquoted word in a
        // pattern gets expanded. Non-letters map to themselves and reach the separator and quote
        // cases.
        char field = upper(c);
        if (isLetter(c)) {
            // "hh:mm" means minutes: an m run right after an hour field.
            if (field == 'M' && lastField == 'H') field = 'N';
            lastField = field;
        }
        switch (field) {
            case 'Y': {
                const std::size_t n = runLength(pattern, i);
                // One or two y's give two digits (2024 gives "24"); three or more give four
                // ("2024").
                if (n <= 2)
                    appendNumber(out, p.year % 100, 2);
                else
                    appendNumber(out, p.year, 4);
                i += n;
                break;
            }
            case 'M': {
                const std::size_t n = runLength(pattern, i);
                // "M" gives 3, "MM" gives 03, "MMM" gives Mar, and four or more give March.
                if (n <= 2)
                    appendNumber(out, p.month, n);
                else if (p.month >= 1)  // a zero date has no month name
                    out += (n == 3 ? kShortMonthNames : kLongMonthNames)[p.month - 1];
                i += n;
                break;
            }
            case 'D': {
                // 1 or 2 give the day number, 3 the short day name, 4 the long day name, and 5 or
                // more the short-date pattern. At the nesting limit, a run of 5 or more writes
                // nothing.
                const std::size_t n = runLength(pattern, i);
                if (n <= 2)
                    appendNumber(out, p.day, n);
                else if (n <= 4)
                    out += (n == 3 ? kShortDayNames : kLongDayNames)[m.dayOfWeek - 1];
                else if (nesting < kMaxNesting)
                    appendPattern(out, fs.shortDatePattern, m, fs, nesting + 1);
                i += n;
                break;
            }
            case 'H': {
                const std::size_t n = runLength(pattern, i);
                int hour = p.hour;
                // 0 becomes 12, 13 becomes 1, and 12 stays 12.
                if (twelveHour) {
                    hour %= 12;
                    if (hour == 0) hour = 12;
                }
                // Width is capped at 2, so "hhh" pads like "hh".
                appendNumber(out, hour, std::min<std::size_t>(n, 2));
                i += n;
                break;
            }
            case 'N': {
                const std::size_t n = runLength(pattern, i);
                appendNumber(out, p.minute, std::min<std::size_t>(n, 2));
                i += n;
                break;
            }
            case 'S': {
                const std::size_t n = runLength(pattern, i);
                appendNumber(out, p.second, std::min<std::size_t>(n, 2));
                i += n;
                break;
            }
            case 'Z': {
                const std::size_t n = runLength(pattern, i);
                // "z" with 5 ms gives "5"; "zzz" gives "005".
                appendNumber(out, p.millisecond, std::min<std::size_t>(n, 3));
                i += n;
                break;
            }
            case 'T': {
                // The whole run is consumed, so "tt" expands the long-time pattern once.
                i += runLength(pattern, i);
                if (nesting < kMaxNesting)
                    appendPattern(out, fs.longTimePattern, m, fs, nesting + 1);
                break;
            }
            case 'C': {
                i += runLength(pattern, i);
                if (nesting < kMaxNesting) {
                    appendPattern(out, fs.shortDatePattern, m, fs, nesting + 1);
                    // A value exactly at midnight shows only the date.
                    if (p.hour != 0 || p.minute != 0 || p.second != 0 || p.millisecond != 0) {
                        out += ' ';
                        appendPattern(out, fs.longTimePattern, m, fs, nesting + 1);
                    }
                }
                break;
            }
            case 'A': {
                const bool pm = p.hour >= 12;
                if (startsWithNoCase(pattern, i, "am/pm")) {
                    // The marker keeps the letter case it was written in.
                    out += pattern.substr(pm ? i + 3 : i, 2);
                    i += 5;
                } else if (startsWithNoCase(pattern, i, "a/p")) {
                    // For "A/P" at 09:00, this gives "A".
                    out += pattern[pm ? i + 2 : i];
                    i += 3;
                } else if (startsWithNoCase(pattern, i, "ampm")) {
                    // Always upper case, whatever case the pattern used.
                    out += pm ? "PM" : "AM";
                    i += 4;
                } else if (startsWithNoCase(pattern, i, "aaaa")) {
                    out += kLongDayNames[m.dayOfWeek - 1];
                    i += 4;
                } else if (startsWithNoCase(pattern, i, "aaa")) {
                    out += kShortDayNames[m.dayOfWeek - 1];
                    i += 3;
                } else {
                    out += c;
                    ++i;
                }
                break;
            }
            case '/':
                // Every unquoted '/' takes the settings' separator; a literal slash must be
                // quoted.
                out += fs.dateSeparator;
                ++i;
                break;
            case ':':
                out += fs.timeSeparator;
                ++i;
                break;
            case '\'':
            case '"': {
                // An unclosed quote runs to the end of the pattern.
                const std::size_t close = pattern.find(c, i + 1);
                const std::size_t textEnd =
                    close == std::string_view::npos ? pattern.size() : close;
                // An empty pair such as "''" writes nothing, because no escape for a quote
                // character exists.
                out += pattern.substr(i + 1, textEnd - i - 1);
                i = close == std::string_view::npos ? pattern.size() : close + 1;
                break;
            }
            default:
                // Digits, blanks and letters without a field meaning are copied unchanged.
                out += c;
                ++i;
                break;
        }
    }
}

// --- Reading ---------------------------------------------------------------

enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

// Only the first field letter outside quotes counts. "dd/MM/yyyy" gives DayMonthYear and
// "yyyy-MM-dd" gives YearMonthDay; a pattern with no such letter gives MonthDayYear.
DateOrder dateOrderOf(std::string_view shortDatePattern) {
    for (std::size_t i = 0; i < shortDatePattern.size();) {
        const char c = shortDatePattern[i];
        if (c == '\'' || c == '"') {
            i = skipQuoted(shortDatePattern, i);
            continue;
        }
        switch (upper(c)) {
            case 'D':
                return DateOrder::DayMonthYear;
            case 'M':
                return DateOrder::MonthDayYear;
            case 'Y':
                return DateOrder::YearMonthDay;
            default:
                ++i;
        }
    }
    return DateOrder::MonthDayYear;
}

// A forward-only cursor over the text. A failed number may still have advanced, which is harmless
// because every caller gives up the whole parse on failure.
class Scanner {
  public:
    explicit Scanner(std::string_view s) : fText(s) {}

    bool atEnd() const { return fPos >= fText.size(); }

    // True when at least one blank was skipped.
    bool skipBlanks() {
        const std::size_t start = fPos;
        while (!atEnd() && isBlank(fText[fPos])) ++fPos;
        return fPos != start;
    }

    bool character(char c) {
        if (atEnd() || fText[fPos] != c) return false;
        ++fPos;
        return true;
    }

    // An unsigned decimal number of 1 to maxDigits digits.
    bool number(int& value, int& digits, int maxDigits = 9) {
        value = 0;
        digits = 0;
        while (!atEnd() && isDigit(fText[fPos])) {
            if (++digits > maxDigits) return false;
            value = value * 10 + (fText[fPos] - '0');
            ++fPos;
        }
        return digits > 0;
    }

    bool number(int& value) {
        int digits = 0;
        return number(value, digits);
    }

    // +1 for PM, -1 for AM, 0 when neither starts here.
    int halfDayMarker() {
        // Only the two-letter forms, in either case, are accepted; "A" or "P" alone is not.
        if (startsWithNoCase(fText, fPos, "AM")) {
            fPos += 2;
            return -1;
        }
        if (startsWithNoCase(fText, fPos, "PM")) {
            fPos += 2;
            return 1;
        }
        return 0;
    }

  private:
    std::string_view fText;
    std::size_t fPos = 0;
};

struct DateFields {
    int year = 0;
    int month = 0;
    int day = 0;
};

// Needs exactly three numbers joined by the one separator, with no month names. Ranges are left to
// TryEncodeDateTime.
bool scanDate(Scanner& sc, DateOrder order, char separator, DateFields& out) {
    int values[3] = {};
    int digits[3] = {};
    for (int k = 0; k < 3; ++k) {
        if (k > 0 && !sc.character(separator)) return false;
        if (!sc.number(values[k], digits[k])) return false;
    }
    int yearIndex = 2;
    switch (order) {
        case DateOrder::DayMonthYear:
            out = {values[2], values[1], values[0]};
            break;
        case DateOrder::MonthDayYear:
            out = {values[2], values[0], values[1]};
            break;
        case DateOrder::YearMonthDay:
            out = {values[0], values[1], values[2]};
            yearIndex = 0;
            break;
    }
    // A fixed window rather than one that slides with today's date, so a
    // file reads the same whenever it is opened.
    if (digits[yearIndex] <= 2) out.year += out.year < 50 ? 2000 : 1900;
    return true;
}

struct TimeFields {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The marker may come before or after the time, but only one is read. Seconds and the fraction are
// optional. Fraction digits are read as a whole number of milliseconds, so ".5" gives 5.
bool scanTime(Scanner& sc, char separator, TimeFields& out) {
    int marker = sc.halfDayMarker();
    if (marker != 0) sc.skipBlanks();
    if (!sc.number(out.hour) || !sc.character(separator) || !sc.number(out.minute)) return false;
    if (sc.character(separator)) {
        if (!sc.number(out.second)) return false;
        if (sc.character('.')) {
            int digits = 0;
            if (!sc.number(out.millisecond, digits, 3)) return false;
        }
    }
    if (marker == 0) {
        sc.skipBlanks();
        marker = sc.halfDayMarker();
    }
    if (marker != 0) {
        // With a marker the hour must be 1 to 12. 12 AM becomes 0, 12 PM stays 12, and 3 PM
        // becomes 15.
        if (out.hour < 1 || out.hour > 12) return false;
        if (marker > 0 && out.hour < 12) out.hour += 12;
        if (marker < 0 && out.hour == 12) out.hour = 0;
    }
    return true;
}

// Leading and trailing blanks are allowed. A time needs at least one blank after the date, and a
// missing time means midnight because TimeFields starts at zero.
bool parse(std::string_view text, std::string_view shortDatePattern, char dateSeparator,
           char timeSeparator, bool timeAllowed, DateTime& out) {
    Scanner sc(text);
    sc.skipBlanks();
    DateFields d;
    if (!scanDate(sc, dateOrderOf(shortDatePattern), dateSeparator, d)) return false;
    const bool blankAfterDate = sc.skipBlanks();
    TimeFields t;
    if (!sc.atEnd()) {
        // When timeAllowed is false, any text after the date fails the parse.
        if (!timeAllowed || !blankAfterDate || !scanTime(sc, timeSeparator, t)) return false;
        sc.skipBlanks();
        if (!sc.atEnd()) return false;
    }
    return TryEncodeDateTime(d.year, d.month, d.day, t.hour, t.minute, t.second, t.millisecond,
                             out);
}

}  // namespace

std::string FormatDateTime(std::string_view pattern, DateTime dt, const FormatSettings& settings) {
    // DayOfWeek is called alongside the decode so that names for 'ddd' and 'aaa' need no extra
    // work per field.
    const Moment m{DecodeDateTime(dt), DayOfWeek(dt)};
    std::string out;
    appendPattern(out, pattern, m, settings, 0);
    return out;
}

// Uses whatever CurrentFormatSettings returns at the time of the call.
std::string FormatDateTime(std::string_view pattern, DateTime dt) {
    return FormatDateTime(pattern, dt, CurrentFormatSettings());
}

bool TryParseDateTime(std::string_view text, std::string_view shortDatePattern, char dateSeparator,
                      std::string_view /*longTimePattern*/, char timeSeparator, DateTime& out) {
    // The time layout is fixed by scanTime; only the separator character varies.
    return parse(text, shortDatePattern, dateSeparator, timeSeparator, true, out);
}

bool TryParseDateTime(std::string_view text, const FormatSettings& settings, DateTime& out) {
    return parse(text, settings.shortDatePattern, settings.dateSeparator, settings.timeSeparator,
                 true, out);
}

DateTime ParseDateTime(std::string_view text, std::string_view shortDatePattern, char dateSeparator,
                       std::string_view longTimePattern, char timeSeparator) {
    DateTime r = 0;
    if (!TryParseDateTime(text, shortDatePattern, dateSeparator, longTimePattern, timeSeparator, r))
        throw ConvertError("'" + std::string(text) + "' is not a valid date and time");
    return r;
}

DateTime ParseDateTime(std::string_view text, const FormatSettings& settings) {
    return ParseDateTime(text, settings.shortDatePattern, settings.dateSeparator,
                         settings.longTimePattern, settings.timeSeparator);
}

bool TryParseDate(std::string_view text, std::string_view shortDatePattern, char dateSeparator,
                  DateTime& out) {
    // A time separator of 0 is passed because, with timeAllowed false, no time is ever scanned.
    return parse(text, shortDatePattern, dateSeparator, 0, false, out);
}

}  // namespace vizmo
