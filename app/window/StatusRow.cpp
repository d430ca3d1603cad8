/*
 * Holds a text and a colour code per column and paints them as a grid of six columns: the text in
 * the top row and the code's colour in the bottom one. Every change calls update() to schedule a
 * repaint instead of painting at once.
 */
#include "app/window/StatusRow.h"

#include <QPainter>

namespace vizmo {

namespace {

// The designed cell size; the widget never shrinks below three cells' width.
constexpr int kCellWidth = 120;
constexpr int kCellHeight = 18;

}  // namespace

StatusRow::StatusRow(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumWidth(kCellWidth * 3);
}

void StatusRow::Clear() {
    texts_.fill(QString());
    codes_.fill(0);
    // Column 0 is reached only by naming it; automatic placement starts at 1.
    next_ = 1;
    update();
}

void StatusRow::SetCell(int column, const QString& text, int code) {
    // After SetCell(2, …), SetCell(-1, …) writes column 3. Once column 5 has been written, next_
    // is 6 and later automatic writes are dropped without touching next_.
    if (column < 0) column = next_;
    if (column >= kColumns) return;
    texts_[std::size_t(column)] = text;
    codes_[std::size_t(column)] = code;
    next_ = column + 1;
    update();
}

// at() throws std::out_of_range for a column outside 0 to 5.
QString StatusRow::Text(int column) const {
    return texts_.at(std::size_t(column));
}

int StatusRow::Code(int column) const {
    return codes_.at(std::size_t(column));
}

QColor StatusRow::CodeColour(int code) {
    switch (code) {
        case -1:
            return Qt::red;
        case 0:
            // An invalid QColor, so paintEvent leaves the cell unfilled.
            return {};
        case 1:
            return Qt::green;
        case 2:
            return QColor(192, 220, 192);
        case 3:
            return Qt::yellow;
        default:
            return Qt::magenta;
    }
}

QSize StatusRow::sizeHint() const {
    // The extra pixel lets the right and bottom border lines fall inside the widget.
    return {kCellWidth * kColumns + 1, kCellHeight * 2 + 1};
}

void StatusRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The cells share the width the tab gives, up to their designed size.
    const int w = std::min(kCellWidth, (width() - 1) / kColumns);
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSize(10);
    p.setFont(bold);
    for (int c = 0; c < kColumns; ++c) {
        const QRect text(c * w, 0, w, kCellHeight);
        const QRect colour(c * w, kCellHeight, w, kCellHeight);
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(text);
        p.drawRect(colour);
        const QColor fill = CodeColour(codes_[std::size_t(c)]);
        // The offset of one pixel keeps the left and top border lines visible over the fill.
        if (fill.isValid()) p.fillRect(colour.adjusted(1, 1, 0, 0), fill);
        p.setPen(Qt::black);
        p.drawText(text.adjusted(2, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   texts_[std::size_t(c)]);
    }
}

}  // namespace vizmo
