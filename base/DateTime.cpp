#include "DateTime.h"

#include <cmath>
#include <cstdint>

#include "Errors.h"

#ifdef _WIN32
#include "base/WindowsHeaders.h"
#else
#include <ctime>
#endif

namespace vizmo {

namespace {

constexpr std::int64_t kMsPerDay = 24LL * 60 * 60 * 1000;
// Day 0 (30 December 1899) counted from 1 January 1970.
constexpr std::int64_t kUnixEpochOffset = 25569;
// Day numbers of 1 January 0001 and 31 December 9999.
constexpr std::int64_t kMinDay = -693593;
constexpr std::int64_t kMaxDay = 2958465;

// Days since 1 January 1970 of a proleptic Gregorian date; the usual
// era-based arithmetic, exact over the whole supported range.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// A day number as (day, millisecond of the day) after rounding to the
// nearest millisecond. The whole part truncates toward zero and the time is
// the absolute fraction, which is how negative day numbers are read.
struct Split {
    bool ok = false;
    std::int64_t day = 0;
    std::int64_t msOfDay = 0;
};

Split split(DateTime dt) {
    Split r;
    // Anything this far out is no date we can name; it also keeps the
    // millisecond count well inside 64 bits.
    if (!std::isfinite(dt) || dt < kMinDay - 1 || dt > kMaxDay + 1) return r;
    const auto total = static_cast<std::int64_t>(std::nearbyint(dt * kMsPerDay));
    r.ok = true;
    r.day = total / kMsPerDay;
    r.msOfDay = (total < 0 ? -total : total) % kMsPerDay;
    return r;
}

DateTime combine(DateTime date, DateTime time) {
    // Before day 0 the time of day is still counted forward from midnight,
    // so it is subtracted from the (negative) day number.
    return date < 0 ? date - time : date + time;
}

#ifndef _WIN32
DateTime fromTm(const std::tm& tm, long nanoseconds) {
    DateTime date = 0;
    DateTime time = 0;
    // A leap second (tm_sec 60) has no day-number form; hold it at :59.
    const int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, date);
    TryEncodeTime(tm.tm_hour, tm.tm_min, second, static_cast<int>(nanoseconds / 1000000), time);
    return combine(date, time);
}
#else
DateTime fromSystemTime(const SYSTEMTIME& st) {
    DateTime date = 0;
    DateTime time = 0;
    TryEncodeDate(st.wYear, st.wMonth, st.wDay, date);
    TryEncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, time);
    return combine(date, time);
}
#endif

}  // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, DateTime& out) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return false;
    const std::int64_t days =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        kUnixEpochOffset;
    out = static_cast<DateTime>(days);
    return true;
}

DateTime EncodeDate(int year, int month, int day) {
    DateTime r = 0;
    if (!TryEncodeDate(year, month, day, r)) throw ConvertError("Invalid argument to date encode");
    return r;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, DateTime& out) {
    if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 ||
        millisecond < 0 || millisecond >= 1000)
        return false;
    const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
    out = static_cast<DateTime>(ms) / kMsPerDay;
    return true;
}

DateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    DateTime r = 0;
    if (!TryEncodeTime(hour, minute, second, millisecond, r))
        throw ConvertError("Invalid argument to time encode");
    return r;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       int millisecond, DateTime& out) {
    DateTime date = 0;
    DateTime time = 0;
    if (!TryEncodeDate(year, month, day, date)) return false;
    if (!TryEncodeTime(hour, minute, second, millisecond, time)) return false;
    out = combine(date, time);
    return true;
}

DateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                        int millisecond) {
    const DateTime date = EncodeDate(year, month, day);
    return combine(date, EncodeTime(hour, minute, second, millisecond));
}

DateTimeParts DecodeDateTime(DateTime dt) {
    DateTimeParts p;
    const Split s = split(dt);
    if (!s.ok) return p;
    if (s.day >= kMinDay && s.day <= kMaxDay)
        civilFromDays(s.day - kUnixEpochOffset, p.year, p.month, p.day);
    const auto ms = static_cast<int>(s.msOfDay);
    p.hour = ms / 3600000;
    p.minute = ms / 60000 % 60;
    p.second = ms / 1000 % 60;
    p.millisecond = ms % 1000;
    return p;
}

void DecodeDate(DateTime dt, int& year, int& month, int& day) {
    const DateTimeParts p = DecodeDateTime(dt);
    year = p.year;
    month = p.month;
    day = p.day;
}

void DecodeTime(DateTime dt, int& hour, int& minute, int& second, int& millisecond) {
    const DateTimeParts p = DecodeDateTime(dt);
    hour = p.hour;
    minute = p.minute;
    second = p.second;
    millisecond = p.millisecond;
}

DateTime DateOf(DateTime dt) {
    return static_cast<DateTime>(split(dt).day);
}

DateTime TimeOf(DateTime dt) {
    return static_cast<DateTime>(split(dt).msOfDay) / kMsPerDay;
}

int DayOfWeek(DateTime dt) {
    // Day 0 was a Saturday.
    const std::int64_t fromSaturday = (split(dt).day % 7 + 7) % 7;
    return static_cast<int>((fromSaturday + 6) % 7 + 1);
}

#ifdef _WIN32

DateTime Now() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return fromSystemTime(st);
}

DateTime NowUTC() {
    SYSTEMTIME st;
    GetSystemTime(&st);
    return fromSystemTime(st);
}

int TimeZoneBias() {
    TIME_ZONE_INFORMATION tzi;
    switch (GetTimeZoneInformation(&tzi)) {
        case TIME_ZONE_ID_DAYLIGHT:
            return static_cast<int>(tzi.Bias + tzi.DaylightBias);
        case TIME_ZONE_ID_STANDARD:
            return static_cast<int>(tzi.Bias + tzi.StandardBias);
        default:
            return static_cast<int>(tzi.Bias);
    }
}

#else

DateTime Now() {
    std::timespec ts{};
    std::timespec_get(&ts, TIME_UTC);
    std::tm tm{};
    // localtime_r need not look at the zone again; a program that runs for
    // days should follow a changed zone (or TZ) like the window clock does.
    tzset();
    localtime_r(&ts.tv_sec, &tm);
    return fromTm(tm, ts.tv_nsec);
}

DateTime NowUTC() {
    std::timespec ts{};
    std::timespec_get(&ts, TIME_UTC);
    std::tm tm{};
    gmtime_r(&ts.tv_sec, &tm);
    return fromTm(tm, ts.tv_nsec);
}

int TimeZoneBias() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    tzset();
    localtime_r(&now, &tm);
    return static_cast<int>(-tm.tm_gmtoff / 60);
}

#endif

}  // namespace vizmo
