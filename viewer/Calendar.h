#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "base/DateTime.h"

namespace vizmo {

// An invalid display range or month.
class CalendarError : public std::runtime_error {
  public:
    explicit CalendarError(const std::string& msg) : std::runtime_error(msg) {}
};

// The viewer's display range: a from and a to date-time and the month they
// cover. The range pickers, the month box and the month buttons all change it
// through here, and the notifications keep the other controls in step. The
// range only becomes the display range of a load when the viewer asks for it.
class CalendarRange {
  public:
    using ChangeHandler = std::function<void(const CalendarRange& sender)>;

    // The current month (SetPresent with Now()).
    CalendarRange();
    // The month of `present`; lets callers and tests fix "now".
    explicit CalendarRange(DateTime present);

    // Called after the corresponding value changed; OnCube only after
    // SetFromTo.
    ChangeHandler OnFrom;
    ChangeHandler OnTo;
    ChangeHandler OnMonth;
    ChangeHandler OnChange;
    ChangeHandler OnCube;

    DateTime From() const { return fFrom; }
    DateTime To() const { return fTo; }
    // 1-12, or 0 when the range is longer than the month of From.
    std::uint16_t Month() const { return fMonth; }

    // The whole month of t: from just after its first midnight to 0.9999 day
    // into its last day.
    void SetPresent(DateTime t);
    void SetFromTo(DateTime from, DateTime to);
    // The month after / before the month of From, midnight to 0.99999 day
    // into its last day.
    void NextMonth();
    void PrevMonth();
    // Month m (1-12) of the year of From; CalendarError otherwise.
    void SetMonth(int m);
    // A from after the end pulls the end to that day; the month follows.
    void SetdFrom(DateTime t);
    // A to before the start pulls the start to that day's midnight.
    void SetdTo(DateTime t);

    // From / To in the program-wide date and time patterns.
    std::string GetfoFrom() const;
    std::string GetfoTo() const;

  private:
    void Notify(const ChangeHandler& n) const {
        if (n) n(*this);
    }
    void StepMonth(int year, int month);
    void UpdateMonth();

    DateTime fFrom = 0;
    DateTime fTo = 0;
    std::uint16_t fMonth = 0;
};

}  // namespace vizmo
