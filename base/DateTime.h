#pragma once

namespace vizmo {

// A point in time as a day number: whole days since 30 December 1899 plus the
// time of day as a fraction. Data files, logger clocks and the viewer all
// exchange this form. Before day 0 the whole part counts back while the
// fraction stays the (absolute) time of day: -1.25 is 29 December 1899 06:00.
using DateTime = double;

struct DateTimeParts {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    bool operator==(const DateTimeParts&) const = default;
};

bool IsLeapYear(int year);
// Number of days of the month, 0 for a month outside 1-12.
int DaysInMonth(int year, int month);

// The encoders check every field (year 1-9999, month 1-12, day within the
// month, hour < 24, minute < 60, second < 60, millisecond < 1000) and never
// normalise: 30 February is a failure, not 1 March. The throwing forms raise
// ConvertError.
bool TryEncodeDate(int year, int month, int day, DateTime& out);
DateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, DateTime& out);
DateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       int millisecond, DateTime& out);
DateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                        int millisecond = 0);

// Splits a day number after rounding it to the nearest millisecond, because
// the fraction of a large day number is not exact (22:00 is stored a hair
// below 22/24). A time that rounds up to 24:00 belongs to the next day.
// Values outside 1 January 0001 - 31 December 9999 (or not finite) give a
// zero date (year, month and day 0).
DateTimeParts DecodeDateTime(DateTime dt);
void DecodeDate(DateTime dt, int& year, int& month, int& day);
void DecodeTime(DateTime dt, int& hour, int& minute, int& second, int& millisecond);

// Date and time halves with the same millisecond rounding as the decoder,
// so DateOf(dt) + TimeOf(dt) names the same instant for dates from day 0 on.
DateTime DateOf(DateTime dt);
DateTime TimeOf(DateTime dt);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(DateTime dt);

// Local wall-clock time and UTC, to the millisecond.
DateTime Now();
DateTime NowUTC();

// Minutes to add to local time to get UTC at this moment, daylight saving
// included: UTC+1 gives -60.
int TimeZoneBias();

}  // namespace vizmo
