#pragma once

#include <string>
#include <string_view>

#include "base/DateTime.h"
#include "base/FormatSettings.h"

namespace vizmo {

// Date-time patterns: what the configuration, the time-format editor and the
// data files use to write a date-time.
//
// Letters are case-insensitive and a run of one letter is one field:
//   yy (or y) two-digit year, yyyy (or yyy, or longer) four-digit year
//   m mm        month without/with a leading zero; mmm mmmm English month name
//               short/long. An m run whose previous letter field is an hour
//               field means minutes instead (separators and literals between
//               do not count), so "hh:mm" is hours and minutes.
//   d dd        day; ddd dddd English day name short/long; ddddd the short
//               date pattern
//   h hh        hour, 24-hour unless the pattern has an am/pm marker
//   n nn, s ss  minute, second (longer runs act as two letters)
//   z zzz       milliseconds unpadded / three digits
//   am/pm a/p   half-day marker, letter case as written ("am/pm" gives "pm")
//   ampm        "AM" or "PM"
//   aaa aaaa    English day name short/long
//   c           short date pattern, then a blank and the long time pattern
//               when the time of day is not midnight
//   t tt        long time pattern (there is no separate short one)
//   / :         the date and time separators of the settings
//   '...' "..." copied as they stand, without the quotes
// Every other character is copied.
std::string FormatDateTime(std::string_view pattern, DateTime dt, const FormatSettings& settings);
// With the program-wide settings.
std::string FormatDateTime(std::string_view pattern, DateTime dt);

// Reads a date with an optional time of day, as the patterns above write it
// for numeric fields:
//   [blanks] date [blanks time] [blanks]
//   date = three numbers joined by the date separator, in the order of the
//          first of d, m, y in the short date pattern (d: day-month-year,
//          m: month-day-year, y: year-month-day; none of them: month first)
//   time = hours, time separator, minutes [time separator, seconds
//          ["." milliseconds]], with an optional AM or PM (any case) before
//          or after it; with a marker the hour must be 1-12. Milliseconds are
//          a whole number of up to three digits (".5" is 5 ms), which is how
//          the z field writes them.
// A year written with one or two digits is 2000 + yy below 50 and 1900 + yy
// from 50 on. Month names are not read. The long time pattern does not
// constrain the time part; it is taken so callers can pass a whole format.
// Invalid dates or times (30 February, 24:00) fail.
bool TryParseDateTime(std::string_view text, std::string_view shortDatePattern, char dateSeparator,
                      std::string_view longTimePattern, char timeSeparator, DateTime& out);
bool TryParseDateTime(std::string_view text, const FormatSettings& settings, DateTime& out);
// Throwing forms: ConvertError "'<text>' is not a valid date and time".
DateTime ParseDateTime(std::string_view text, std::string_view shortDatePattern, char dateSeparator,
                       std::string_view longTimePattern, char timeSeparator);
DateTime ParseDateTime(std::string_view text, const FormatSettings& settings);

// A date alone (no time part allowed), read as above.
bool TryParseDate(std::string_view text, std::string_view shortDatePattern, char dateSeparator,
                  DateTime& out);

}  // namespace vizmo
