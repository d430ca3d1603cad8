#pragma once

#include <QObject>
#include <QString>

class QCheckBox;
class QPushButton;
class QWidget;

namespace vizmo {

class LogView;

// The Log view's statistics controls: the two "Statistics" boxes (one above
// the chart, one on the Calibration tab), which always show the same state,
// and the panel with "Save File" that averaging offers. The switches
// themselves are the viewer model's.
class StatisticsControls final : public QObject {
    Q_OBJECT
  public:
    explicit StatisticsControls(LogView& view);

    QCheckBox* GraphBox() const { return graphBox_; }
    QCheckBox* CalibrationBox() const { return calibrationBox_; }
    QWidget* SaveFilePanel() const { return saveFilePanel_; }
    QPushButton* SaveFileButton() const { return saveFile_; }

    // Statistics shown or not: the boxes appear (ticked) or go, the columns
    // and the caption follow, and the table shows averaged or plain rows.
    void SetShowStatistics(bool on);
    // Averaging: "Save File" is offered and the export writes averaged lines.
    void SetIsAverage(bool on);
    // The window's caption while no averages are shown.
    void SetPlainCaption(const QString& caption);
    // The boxes, the panel and the caption as the model stands.
    void Sync();

  signals:
    // The table and the chart were rebuilt from another source.
    void viewsChanged();
    // Only which columns show changed.
    void columnsChanged();

  private:
    void BoxClicked(bool on);
    void SaveFileClicked();

    LogView& view_;
    QCheckBox* graphBox_ = nullptr;
    QCheckBox* calibrationBox_ = nullptr;
    QWidget* saveFilePanel_ = nullptr;
    QPushButton* saveFile_ = nullptr;
    QString plainCaption_ = "Log view";
};

}  // namespace vizmo
