/*
 * Keeps a mode picture name and a warning, and paints whichever applies: the warning's SVG if
 * there is one, otherwise the mode's. The pictures come from the :/pictures/ resources, inset
 * eight pixels inside the widget, and an optional yellow ring is drawn around them. Each setter
 * stores its value and calls Changed, which sets the accessible name to the file being shown and
 * schedules a repaint. A left click emits clicked.
 */
#include "app/window/SignPicture.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace vizmo {

namespace {

void Draw(QPainter& painter, const QString& file, const QRectF& place) {
    // An empty name draws nothing, so a cleared mode with no warning leaves the widget blank.
    if (file.isEmpty()) return;
    // A new renderer loads the file on every paint; nothing is cached between repaints.
    QSvgRenderer renderer(":/pictures/" + file);
    renderer.render(&painter, place);
}

}  // namespace

SignPicture::SignPicture(QWidget* parent) : QWidget(parent) {
    setObjectName("signPicture");
    // Fixed at the 128 by 128 hint, so layouts never stretch or shrink the picture.
    setFixedSize(sizeHint());
}

void SignPicture::SetMode(int code) {
    switch (code) {
        case 0:
            mode_ = "mode-hourly.svg";
            break;
        case 1:
            mode_ = "mode-basic.svg";
            break;
        case 2:
            mode_ = "mode-meteo.svg";
            break;
        case 3:
            mode_ = "mode-smart.svg";
            break;
        case 4:
            mode_ = "mode-intensive.svg";
            break;
        case 8:
            mode_ = "mode-experiment.svg";
            break;
        default:
            // Any other code, for example 5 or a code with the switched-off bit set, clears the
            // picture instead of keeping the previous one.
            mode_.clear();
            break;
    }
    Changed();
}

void SignPicture::ClearMode() {
    mode_.clear();
    Changed();
}

void SignPicture::SetWarning(Warning warning) {
    warning_ = warning;
    Changed();
}

void SignPicture::SetRing(bool shown) {
    ring_ = shown;
    Changed();
}

QString SignPicture::WarningPicture() const {
    switch (warning_) {
        case Warning::None:
            return {};
        case Warning::Triangle:
            return "warning.svg";
        case Warning::RedTriangle:
            return "red-triangle.svg";
        case Warning::DeadFlash:
            return "dead-flash.svg";
        case Warning::DeadBattery:
            return "dead-battery.svg";
        case Warning::Recovery:
            return "recovery.svg";
    }
    // Reached only for a value outside the enum's named members.
    return {};
}

void SignPicture::Changed() {
    // The same choice the paint makes, so the accessible name always names the file actually
    // drawn.
    const QString shown = WarningPicture().isEmpty() ? mode_ : WarningPicture();
    setAccessibleName(shown);
    update();
}

void SignPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF place = QRectF(rect()).adjusted(8, 8, -8, -8);
    // A warning covers the mode: it is what the user must see first.
    const QString warning = WarningPicture();
    Draw(painter, warning.isEmpty() ? mode_ : warning, place);
    if (ring_) {
        painter.setPen(QPen(Qt::yellow, 4));
        painter.setBrush(Qt::NoBrush);
        // The ring sits 2 pixels inside the edge, outside the 8-pixel inset of the picture, so it
        // never covers it.
        painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
}

void SignPicture::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
    // The event still goes to the base class, so default press handling continues after the
    // signal.
    QWidget::mousePressEvent(event);
}

}  // namespace vizmo
