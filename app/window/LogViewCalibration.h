#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "viewer/CalibrationJob.h"
#include "viewer/CalibrationSoils.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QThread;
class QTimer;

namespace vizmo {

class LogView;

// The make-up of a soil as a pie of three slices: clay red, silt yellow and
// sand blue, each as large as its share of the three.
class SoilPie final : public QWidget {
  public:
    explicit SoilPie(QWidget* parent = nullptr);
    void SetShares(double clay, double silt, double sand);
    const std::array<double, 3>& Shares() const { return shares_; }
    QSize sizeHint() const override { return {96, 96}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::array<double, 3> shares_{};
};

// The calibration controls of the Log view's Calibration tab, beside the
// table: the soil, its curve and make-up, the dry count ("Min/raw"), the
// zero shift, "Calibrate" and "Export". A recalculation of the table's
// volumes runs on a thread of its own, on a copy of the counts, with the
// window's progress bar following it.
class CalibrationPanel final : public QWidget {
    Q_OBJECT
  public:
    CalibrationPanel(LogView& view, QCheckBox* statisticsBox);
    ~CalibrationPanel() override;

    // The tab is shown: the soils are read again (the soil file, or the
    // built-in ones) and the selected one applied; nothing is recalculated.
    void TabShown();
    // The model's count fields and zero shift into the controls.
    void ShowFields();
    // Stops a recalculation that runs and waits for its thread.
    void Cancel();
    // The soil file read when the tab is shown; "calib.txt" in the program
    // folder unless set.
    void SetSoilFile(const std::filesystem::path& file) { soilFile_ = file; }

    bool Recalculating() const { return thread_ != nullptr; }
    const SoilTable& Soils() const { return soils_; }
    QComboBox* SoilSelector() const { return soil_; }
    QLineEdit* MinRaw() const { return minRaw_; }
    QLineEdit* MaxRaw() const { return maxRaw_; }
    QPushButton* CalibrateButton() const { return calibrate_; }
    QPushButton* ExportButton() const { return export_; }
    QCheckBox* ShiftZero() const { return shiftZero_; }
    const SoilPie* Pie() const { return pie_; }
    QLineEdit* Parameter(int index) const { return parameters_[static_cast<std::size_t>(index)]; }

  signals:
    void statusChanged(const QString& text);
    // A recalculation ended: `applied` when its volumes are in the table.
    void recalculated(bool applied);

  private:
    void Choose(bool byUser);
    void ShowSoil(const SoilRow& soil);
    void StartRecalculation();
    void RecalculationFinished();
    void MinRawEdited(const QString& text);
    void ExportClicked();

    LogView& view_;
    SoilTable soils_;
    std::optional<std::filesystem::path> soilFile_;

    QComboBox* soil_ = nullptr;
    // par A, par B, par C, clay/%, silt/%, sand/%
    std::array<QLineEdit*, 6> parameters_{};
    SoilPie* pie_ = nullptr;
    QLineEdit* minRaw_ = nullptr;
    QLineEdit* temperature_ = nullptr;
    QLineEdit* maxRaw_ = nullptr;
    QCheckBox* shiftZero_ = nullptr;
    QPushButton* calibrate_ = nullptr;
    QPushButton* export_ = nullptr;

    // The recalculation: what it reads and writes is its own until the
    // thread has finished; only the atomics are shared while it runs.
    QThread* thread_ = nullptr;
    QTimer* progressTimer_ = nullptr;
    std::shared_ptr<VolumeJob> job_;
    std::shared_ptr<VolumeResult> result_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::shared_ptr<std::atomic<long long>> done_;
    bool again_ = false;  // asked again while one ran
};

}  // namespace vizmo
