/*
 * Keeps the viewer's display range as a from and a to date-time plus a month number (1-12, or 0
 * for a longer span). Every setter stores new bounds, works out the month from the year and month
 * decoded from the dates, then fires the matching handlers.
 */
#include "viewer/Calendar.h"

#include <cmath>

#include "base/DatePattern.h"
#include "base/NumberFormat.h"

namespace vizmo {

namespace {

// The end of a whole month as the month buttons and the month box set it,
// a few seconds shorter than the 0.9999 of SetPresent: both reach past the
// last quarter-hour record of the day.
constexpr double kMonthEnd = 0.99999;
// kPresentStart also nudges both ends in UpdateMonth before truncating; kDayEnd is the end of day
// used when SetdFrom pulls To forward.
constexpr double kPresentEnd = 0.9999;
constexpr double kPresentStart = 0.000001;
constexpr double kDayEnd = 0.998;

// Year and month of a date-time, decoded with the same millisecond rounding
// the rest of the program uses.
void YearMonth(DateTime t, int& year, int& month) {
    // Only year and month are needed; the day is discarded.
    int day = 0;
    DecodeDate(t, year, month, day);
}

}  // namespace

CalendarRange::CalendarRange() : CalendarRange(Now()) {}

CalendarRange::CalendarRange(DateTime present) {
    SetPresent(present);
}

void CalendarRange::SetPresent(DateTime t) {
    int year = 0, month = 0;
    YearMonth(t, year, month);
    // Example: t in February 2024 gives From = 1 Feb + 0.000001 and To = 29 Feb + 0.9999, since
    // DaysInMonth counts the leap day.
    fFrom = EncodeDate(year, month, 1) + kPresentStart;
    fTo = EncodeDate(year, month, DaysInMonth(year, month)) + kPresentEnd;
    fMonth = static_cast<std::uint16_t>(month);
    if (fFrom > fTo) throw CalendarError("Cannot select from<to");
    SetFromTo(fFrom, fTo);
}

void CalendarRange::SetFromTo(DateTime from, DateTime to) {
    fFrom = from;
    fTo = to;
    Notify(OnFrom);
    Notify(OnTo);
    int fy = 0, fm = 0, ty = 0, tm = 0;
    YearMonth(from, fy, fm);
    YearMonth(to, ty, tm);
    // When the ends lie in different months, fMonth keeps its previous value and OnMonth is not
    // fired.
    if (fy == ty && fm == tm) {
        fMonth = static_cast<std::uint16_t>(fm);
        Notify(OnMonth);
    }
    Notify(OnChange);
    Notify(OnCube);
}

void CalendarRange::StepMonth(int year, int month) {
    fFrom = EncodeDate(year, month, 1);
    fTo = EncodeDate(year, month, DaysInMonth(year, month)) + kMonthEnd;
    fMonth = static_cast<std::uint16_t>(month);
    Notify(OnMonth);
    Notify(OnFrom);
    Notify(OnTo);
    Notify(OnChange);
}

void CalendarRange::NextMonth() {
    int year = 0, month = 0;
    YearMonth(fFrom, year, month);
    // December wraps to January of the next year.
    if (month == 12)
        StepMonth(year + 1, 1);
    else
        StepMonth(year, month + 1);
}

void CalendarRange::PrevMonth() {
    int year = 0, month = 0;
    YearMonth(fFrom, year, month);
    if (month == 1)
        StepMonth(year - 1, 12);
    else
        StepMonth(year, month - 1);
}

void CalendarRange::SetMonth(int m) {
    // Throws before any field changes.
    if (m < 1 || m > 12) throw CalendarError(Format("Month %d not in the range", m));
    int year = 0, month = 0;
    YearMonth(fFrom, year, month);
    fMonth = static_cast<std::uint16_t>(m);
    fFrom = EncodeDate(year, m, 1);
    fTo = EncodeDate(year, m, DaysInMonth(year, m)) + kMonthEnd;
    Notify(OnFrom);
    Notify(OnTo);
    Notify(OnChange);
}

void CalendarRange::SetdFrom(DateTime t) {
    fFrom = t;
    // Example: To is 5 Mar + 0.998 and t is 7 Mar 10:00, so To becomes 7 Mar + 0.998.
    if (t > fTo) fTo = std::trunc(t) + kDayEnd;
    UpdateMonth();
    Notify(OnTo);
    Notify(OnMonth);
    Notify(OnChange);
}

void CalendarRange::SetdTo(DateTime t) {
    fTo = t;
    if (t < fFrom) fFrom = std::trunc(t);
    UpdateMonth();
    Notify(OnFrom);
    Notify(OnMonth);
    Notify(OnChange);
}

void CalendarRange::UpdateMonth() {
    // Span in whole days. 1 Mar to 31 Mar + 0.9999 gives 30, within March's 31, so the month is 3;
    // 1 Mar to 2 Apr gives 32, so the month is 0.
    const double span = std::trunc(fTo + kPresentStart) - std::trunc(fFrom + kPresentStart);
    int year = 0, month = 0;
    YearMonth(fFrom, year, month);
    fMonth = span > DaysInMonth(year, month) ? 0 : static_cast<std::uint16_t>(month);
}

std::string CalendarRange::GetfoFrom() const {
    return FormatDateTime("c", fFrom);
}

std::string CalendarRange::GetfoTo() const {
    return FormatDateTime("c", fTo);
}

}  // namespace vizmo
