/*
 * Builds the range bar above the chart and ties every control to one CalendarRange. A user change
 * passes through Change into the calendar; the calendar's OnFrom, OnTo and OnMonth callbacks write
 * the result back into the controls with their signals blocked, so no handler runs again and no
 * loop starts. "Show" only re-emits showClicked; the window reads FromDate and ToDate then. Dates
 * pass between QDate and DateTime through DayOfDate and DateOfDay.
 */
#include "app/window/LogViewRange.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>

#include "app/window/QtValues.h"

namespace vizmo {

LogViewRange::LogViewRange(QWidget* parent) : QWidget(parent) {
    from_ = new QDateEdit(QDate::currentDate());
    from_->setObjectName("fromPicker");
    to_ = new QDateEdit(QDate::currentDate());
    to_->setObjectName("toPicker");
    for (QDateEdit* edit : {from_, to_}) {
        edit->setDisplayFormat("dd.MM.yyyy");
        edit->setCalendarPopup(true);
    }
    month_ = new QComboBox;
    month_->setObjectName("monthBox");
    const QLocale locale;
    // Item index is month minus one, e.g. March is index 2 with data 3.
    for (int m = 1; m <= 12; ++m) month_->addItem(locale.standaloneMonthName(m), m);
    month_->setCurrentIndex(QDate::currentDate().month() - 1);
    auto* prev = new QPushButton("<-");
    prev->setObjectName("prevMonth");
    auto* next = new QPushButton("->");
    next->setObjectName("nextMonth");
    for (QPushButton* b : {prev, next}) b->setFixedWidth(32);
    show_ = new QPushButton("Show");
    show_->setObjectName("showButton");

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel("From"));
    layout->addWidget(from_);
    layout->addWidget(new QLabel("To"));
    layout->addWidget(to_);
    layout->addWidget(prev);
    layout->addWidget(month_);
    layout->addWidget(next);
    layout->addWidget(show_);

    // The calendar sets the controls without their own handlers running, so
    // a picker keeps the time of day the range holds rather than its midnight.
    calendar_.OnFrom = [this](const CalendarRange& c) {
        const QSignalBlocker block(from_);
        from_->setDate(DateOfDay(c.From()));
    };
    calendar_.OnTo = [this](const CalendarRange& c) {
        const QSignalBlocker block(to_);
        to_->setDate(DateOfDay(c.To()));
    };
    calendar_.OnMonth = [this](const CalendarRange& c) {
        const QSignalBlocker block(month_);
        // Month 0 clears the box (index -1), e.g. a range over several months; month 3 selects
        // index 2.
        month_->setCurrentIndex(c.Month() == 0 ? -1 : c.Month() - 1);
    };

    connect(from_, &QDateEdit::dateChanged, this,
            [this](QDate d) { Change([&] { calendar_.SetdFrom(DayOfDate(d)); }); });
    connect(to_, &QDateEdit::dateChanged, this,
            [this](QDate d) { Change([&] { calendar_.SetdTo(DayOfDate(d)); }); });
    // activated fires only on a user's choice, not on setCurrentIndex.
    connect(month_, &QComboBox::activated, this,
            [this](int index) { Change([&] { calendar_.SetMonth(index + 1); }); });
    connect(prev, &QPushButton::clicked, this, [this] { Change([&] { calendar_.PrevMonth(); }); });
    connect(next, &QPushButton::clicked, this, [this] { Change([&] { calendar_.NextMonth(); }); });
    connect(show_, &QPushButton::clicked, this, &LogViewRange::showClicked);
}

void LogViewRange::Change(const std::function<void()>& f) {
    try {
        // A refused operation leaves both the calendar and the controls unchanged.
        f();
    } catch (const CalendarError&) {
        // Only a month outside 1-12 is refused, which the box cannot offer.
    }
}

void LogViewRange::SetRange(DateTime from, DateTime to) {
    // From is set before to, so a to earlier than the from is checked against the new from.
    calendar_.SetdFrom(from);
    calendar_.SetdTo(to);
    // The pickers show the file's days even where the calendar left one as
    // it was (a to before the from).
    const QSignalBlocker blockFrom(from_);
    const QSignalBlocker blockTo(to_);
    // Written again directly because a callback may not have run for a value the calendar kept.
    from_->setDate(DateOfDay(calendar_.From()));
    to_->setDate(DateOfDay(calendar_.To()));
}

DateTime LogViewRange::FromDate() const {
    // Read from the picker, not the calendar, so a time of day the range holds is dropped.
    return DayOfDate(from_->date());
}

DateTime LogViewRange::ToDate() const {
    return DayOfDate(to_->date());
}

}  // namespace vizmo
