#pragma once

#include <QString>
#include <QWidget>

namespace vizmo {

// The place on the Info tab that shows the logger's measuring mode as a
// picture, and over it a warning when something is wrong; a yellow ring
// around both marks a mode that has just been changed. Mode and warning are
// separate layers: hiding the warning brings the mode picture back.
class SignPicture : public QWidget {
    Q_OBJECT
  public:
    enum class Warning { None, Triangle, RedTriangle, DeadFlash, DeadBattery, Recovery };

    explicit SignPicture(QWidget* parent = nullptr);

    // The picture of a mode code (0 hourly, 1 basic, 2 meteo, 3 smart, 4
    // intensive, 8 experiment); none for any other code, a switched-off one
    // included.
    void SetMode(int code);
    void ClearMode();
    void SetWarning(Warning warning);
    Warning CurrentWarning() const { return warning_; }
    void SetRing(bool shown);
    bool RingShown() const { return ring_; }

    // The picture's file name, empty when none; what tests and the
    // accessibility text read.
    QString ModePicture() const { return mode_; }
    QString WarningPicture() const;

    QSize sizeHint() const override { return {128, 128}; }

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void Changed();

    QString mode_;
    Warning warning_ = Warning::None;
    bool ring_ = false;
};

}  // namespace vizmo
