/*
 * Converts between day numbers and QDate around one fixed day zero, flooring any fraction, so 1.75
 * gives 31 December 1899.
 */
#include "app/window/QtValues.h"

#include <cmath>

namespace vizmo {

namespace {
const QDate kDayZero(1899, 12, 30);
}  // namespace

QDate DateOfDay(DateTime day) {
    return kDayZero.addDays(static_cast<qint64>(std::floor(day)));
}

DateTime DayOfDate(QDate date) {
    return static_cast<DateTime>(kDayZero.daysTo(date));
}

}  // namespace vizmo
