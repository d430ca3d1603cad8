#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window/WindowSeams.h"
#include "base/DateTime.h"
#include "viewer/ChartDetail.h"
#include "viewer/DataFileList.h"
#include "viewer/ViewerModel.h"

class QCheckBox;
class QCustomPlot;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QThread;
class QTimer;
class QWidget;

namespace vizmo {

class LogViewFilePanel;
class LogViewRange;
class CalibrationPanel;
class MeasurementTableModel;
class StatisticsControls;

// The "Log view" window: the chart and the table of one data file or of a
// download, the display range controls, and (in file-viewer mode) the data
// files of a folder. Everything it shows comes from its ViewerModel; the
// window only maps that model onto widgets and hands it the user's clicks.
class LogView : public QDialog {
    Q_OBJECT
  public:
    explicit LogView(QWidget* parent = nullptr);
    ~LogView() override;
    // Closing stops a running "Fix Time"; the copies written so far stay.
    void done(int result) override;

    // The data folder: lists its data files in file-viewer mode. Throws
    // std::runtime_error 'Data folder "<folder>" does not exist' when it does
    // not exist.
    void SetDataFolder(const QString& folder);
    // Shows or hides the file list below the chart; shown, it lists the
    // data folder (on a thread of its own: see Listing()).
    void SetEnableViewer(bool on);
    // The file the range controls and "Show" refer to; the pickers take its
    // first and last date. Does not load it.
    void SetDataFile(const QString& file);
    // Loads the data file on a background thread; the views follow when it
    // is read. A load asked for while another runs waits for it.
    void LoadFile(const std::filesystem::path& file, DateTime from, DateTime to);
    // A load over the file's whole range, returning at once: the file
    // becomes the one the range controls refer to, and the pickers take its
    // first and last date when the load ends.
    void OpenFile(const QString& file);

    void SetDateTimeFormat(const QString& pattern);
    void SetDecimalSeparator(const QString& separator);
    void SetDeviceType(LoggerKind kind);
    void SetZeroShift(bool on);
    bool ZeroShift() const { return model_.ZeroShift(); }
    // Saves the chart as a picture: PNG when the name ends in ".png", else a
    // bitmap. False when it cannot be written.
    bool SaveChart(const QString& file);

    // Shows the table's date-times as the computer's local time, each by
    // the zone rules of its own date.
    void SetShowLocalTime(bool on);
    // "Fix Time": asks, then writes "conv_" copies of the listed folder's
    // files in the window's date-time pattern on a thread of its own.
    void FixTime();
    // Stops a running "Fix Time" before its next file.
    void CancelJob();

    // Maps the model onto the chart and the table again, after the model
    // changed outside the window's own actions (the download hand-over).
    void Refresh();

    ViewerModel& Model() { return model_; }
    QCustomPlot* Chart() const { return chart_; }
    QTableView* Table() const { return table_; }
    QTableView* FileList() const;
    LogViewFilePanel* FilePanel() const { return panel_; }
    LogViewRange* Range() const { return range_; }
    QDateEdit* FromPicker() const;
    QDateEdit* ToPicker() const;
    QProgressBar* Progress() const { return progress_; }
    const std::vector<DataFileNode>& Files() const;
    bool Listing() const;
    bool Converting() const;
    const QString& DataFile() const { return dataFile_; }
    bool Loading() const { return loader_ != nullptr; }
    QString StatusText() const;

    // The Calibration tab, its controls, and statistics.
    // Offers the Calibration tab (with the table) or keeps it hidden.
    void SetCalibrationTab(bool on);
    void SetShowStatistics(bool on);
    void SetIsAverage(bool on);
    // The caption while no averages are shown.
    void SetCaption(const QString& caption);
    void SetSerial(const QString& serial) { serial_ = serial; }
    const QString& Serial() const { return serial_; }
    const QString& DataFolder() const { return dataFolder_; }
    // Questions ("Fix Time", replacing a file), notes and save dialogs go
    // through here; message boxes unless set, and tests answer them.
    void SetQuestions(std::shared_ptr<UserQuestions> questions);
    UserQuestions& Questions() { return *questions_; }
    void ShowStatus(const QString& text) { SetStatus(text); }
    // The chart as "graph_<serial>.bmp" in the data folder (the pop-up's
    // "SaveBitmap" and the save after a download).
    bool SaveChartToDataFolder();
    QTabWidget* Tabs() const { return tabs_; }
    CalibrationPanel* Calibration() const { return calibration_; }
    StatisticsControls* Statistics() const { return statistics_; }

  protected:
    void showEvent(QShowEvent* event) override;

  signals:
    // A load ended, with the views showing the file (or, failed, as before).
    void fileLoaded(bool ok);
    // The file list shows the folder's files.
    void filesListed();
    // A "Fix Time" ended (finished or cancelled); the status says how.
    void conversionFinished();

  private:
    struct LoadRequest {
        std::filesystem::path file;
        DateTime from = -1;
        DateTime to = -1;
        // Also read the file's first and last date for the range pickers
        // (an OpenFile), off the window's thread like the load itself.
        bool summary = false;
    };
    struct LoadResult;

    void RequestLoad(const LoadRequest& request);
    void StartLoad(const LoadRequest& request);
    void LoadFinished();
    void FileClicked(const DataFileNode& node);
    void JobProgress(int number, int total, const QString& fileName);
    void ConversionDone(const ConvertOutcome& outcome);
    void UpdateProgressBar();
    void ShowClicked();
    void FillChart();
    // Hands the line series what the chart's visible time range needs at
    // its pixel width; nothing when neither changed since the last time.
    void UpdateChartDetail();
    void ApplyColumnVisibility();
    void FitDateTimeColumn();
    // A relative name is taken in the data folder.
    std::filesystem::path InDataFolder(const QString& file) const;
    void LegendClicked(int series);
    void SetStatus(const QString& text);

    ViewerModel model_;
    MeasurementTableModel* tableModel_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QCustomPlot* chart_ = nullptr;
    QTableView* table_ = nullptr;
    LogViewRange* range_ = nullptr;
    QCheckBox* fileViewer_ = nullptr;
    QPushButton* fixTime_ = nullptr;
    QCheckBox* localTime_ = nullptr;
    LogViewFilePanel* panel_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* statusRight_ = nullptr;

    QString dataFolder_;
    QString dataFile_;

    QThread* loader_ = nullptr;
    QTimer* progressTimer_ = nullptr;
    std::shared_ptr<LoadResult> result_;
    std::optional<LoadRequest> pending_;
    // Written by the loading thread, read by the progress timer.
    std::shared_ptr<std::atomic<long long>> position_;
    std::shared_ptr<std::atomic<long long>> maximum_;

    // The Calibration tab and statistics.
    void TabChanged(int index);
    void SavePictureClicked();
    QWidget* calibrationPage_ = nullptr;
    CalibrationPanel* calibration_ = nullptr;
    StatisticsControls* statistics_ = nullptr;
    std::shared_ptr<UserQuestions> questions_ = MessageBoxQuestions();
    QString serial_;
    // The chart's points and their level of detail, from the last FillChart.
    std::unique_ptr<ChartDetail> chartDetail_;
    // What the line series hold now: key range and pixel columns.
    double detailLower_ = 0;
    double detailUpper_ = 0;
    int detailColumns_ = 0;
};

// The viewer the main window opens: a "Log view" window made when first
// needed, with `parent` as its owner, asking the user through `questions`
// (the owner's, so a scripted main window scripts its viewer too; message
// boxes when not given).
std::shared_ptr<DataViewer> LogViewViewer(QWidget* parent,
                                          std::shared_ptr<UserQuestions> questions = nullptr);

}  // namespace vizmo
