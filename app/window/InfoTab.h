#pragma once

#include <QWidget>

#include "app/window/SignPicture.h"
#include "base/DateTime.h"
#include "protocol/Enums.h"
#include "protocol/Records.h"

class QLabel;
class QGroupBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSvgWidget;

namespace vizmo {

class StatusRow;

// The Info tab: the logger on the adapter as its last reports told it (the
// serial, firmware, temperatures, moisture, battery, memory, mode and clock),
// the status row, the main message and the memo of every report. It shows
// what it is given; the main window decides when.
class InfoTab : public QWidget {
    Q_OBJECT
  public:
    explicit InfoTab(QWidget* parent = nullptr);

    StatusRow& Row() { return *row_; }

    // Fills the values from the worker's info record; `localNow` is the
    // computer's local time shown beside the logger's clock.
    void ShowDeviceInfo(const Measurement& info, DateTime localNow);
    // Every second: the computer's clock, and the logger's as it has gone on
    // since it was read, so that neither stands still between reports.
    void TickClocks(DateTime localNow);
    // What only soil loggers have: the moisture, the middle and bottom
    // temperatures, the LED.
    void ShowSoilParts(bool visible);
    // Greys the values while a logger's session starts, until its serial.
    void EnableInfoLabels(bool enabled);
    // The dendrometer's value for its kinds (`adValue` as read, 4095 shown as
    // `fullScaleValue`, micrometres when `micrometres`).
    void ShowDeviceKind(LoggerKind kind, int adValue, bool micrometres, int fullScaleValue);
    // The logger's clock `loggerTime` against the computer's UTC `utcNow`:
    // the delta, red beyond 30 s. Returns the status row's colour code for
    // it: 2 when off by more than 30 s, 1 otherwise.
    int ShowTimeDelta(DateTime loggerTime, DateTime utcNow);
    void ShowModeText(const QString& text);
    // Dashes over a temperature the logger reports broken (1 bottom, 2
    // middle, 3 top).
    void ShowTemperatureDashes(int sensor);
    void ShowLed(bool on);
    // The triangle that tells the adapter is missing or refuses; hiding it
    // leaves any other warning where it is.
    void ShowWarning(bool visible);
    // A warning over the mode picture (the logger is broken or must be read
    // in the safe mode); None takes any warning away.
    void ShowWarningPicture(SignPicture::Warning warning);
    // The picture of a mode code, the ring taken away; -1 takes away only
    // the ring.
    void ShowModeIcon(int code);
    void HideModePictures();
    // The ring that marks a mode the session has just changed.
    void ShowModeRing(bool shown);
    const SignPicture& Sign() const { return *sign_; }
    // The clock group of the safe mode: the logger's clock is not trusted.
    void ShowRecoveryLook();
    void ShowReadAgain(bool visible);

    void SetMainMessage(const QString& text);
    QString MainMessage() const;
    void LogLine(const QString& text);
    void ClearMemo();
    QString Memo() const;

  signals:
    void readAgainClicked();
    void showDataClicked();
    // The mode or warning picture was clicked.
    void signClicked();

  private:
    QLabel* ValueLabel(const char* name, const QString& design);

    StatusRow* row_;
    QSvgWidget* soilPicture_;
    QSvgWidget* thermometerPicture_;
    QSvgWidget* dendrometerPicture_;
    SignPicture* sign_;
    QLabel* temp3Caption_;
    QLabel* temp3_;
    QLabel* temp2Caption_;
    QLabel* temp2_;
    QLabel* temp1Caption_;
    QLabel* temp1_;
    QLabel* dashes_[3];
    QLabel* serial_;
    QProgressBar* battery_;
    QProgressBar* memory_;
    QLabel* modeValue_;
    QLabel* moistureCaption_;
    QProgressBar* moistureBar_;
    QLabel* moisture_;
    QLabel* adValue_;
    QSvgWidget* led_;
    QGroupBox* clock_;
    QLabel* loggerClock_;
    QLabel* pcClock_;
    QLabel* delta_;
    QLabel* firmware_;
    QPlainTextEdit* memo_;
    QLabel* message_;
    QLabel* loggerClockCaption_;
    QPushButton* readAgain_;
    // The logger's clock (UTC) and its zone in hours as last read, and the
    // computer's local time then.
    bool loggerClockRead_ = false;
    DateTime loggerClockAtRead_ = 0;
    DateTime localAtRead_ = 0;
    int loggerZone_ = 0;
};

}  // namespace vizmo
