#pragma once

#include <QDate>
#include <QString>
#include <string>

#include "base/DateTime.h"

namespace vizmo {

// The program's texts are UTF-8 std::strings; Qt's widgets take QStrings.
inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Day numbers (whole days from 30 December 1899) as the date pickers show
// them, and back; the time of day is dropped.
QDate DateOfDay(DateTime day);
DateTime DayOfDate(QDate date);

}  // namespace vizmo
