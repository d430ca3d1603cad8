#pragma once

#include <QWidget>
#include <functional>

#include "base/DateTime.h"
#include "viewer/Calendar.h"

class QComboBox;
class QDateEdit;
class QPushButton;

namespace vizmo {

// The range controls above the chart: the From and To pickers, the month box
// with "<-" and "->", and "Show". They all move one CalendarRange, whose
// notifications keep the others in step; the range becomes the display range
// only when "Show" is pressed (or a file is chosen).
class LogViewRange final : public QWidget {
    Q_OBJECT
  public:
    explicit LogViewRange(QWidget* parent = nullptr);

    // A file's first and last date-time: the range moves to them, the month
    // box and the pickers follow.
    void SetRange(DateTime from, DateTime to);

    // The pickers' dates, midnight: what "Show" loads with.
    DateTime FromDate() const;
    DateTime ToDate() const;

    const CalendarRange& Calendar() const { return calendar_; }
    QDateEdit* FromPicker() const { return from_; }
    QDateEdit* ToPicker() const { return to_; }
    QComboBox* MonthBox() const { return month_; }
    QPushButton* ShowButton() const { return show_; }

  signals:
    void showClicked();

  private:
    // Runs a calendar operation; a range it refuses is left as it was.
    void Change(const std::function<void()>& f);

    CalendarRange calendar_;
    QDateEdit* from_ = nullptr;
    QDateEdit* to_ = nullptr;
    QComboBox* month_ = nullptr;
    QPushButton* show_ = nullptr;
};

}  // namespace vizmo
