#pragma once

#include <QMainWindow>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Configuration.h"
#include "app/DeviceLink.h"
#include "app/GlobalOptions.h"
#include "app/window/WindowSeams.h"
#include "base/BoundedQueue.h"
#include "store/DataStore.h"
#include "worker/Worker.h"

class QLabel;
class QProgressBar;
class QTabWidget;
class QTimer;

namespace vizmo {

class FirmwareTab;
class InfoTab;
class NbIotTab;
class OptionsTab;
class SoftwareUpdateGroup;
class UtilityTab;

// How the window starts: the global options, and what tests pin.
struct MainWindowSetup {
    GlobalOptions options;
    // The configuration's surroundings (program folder, locale, today);
    // this computer's when not given.
    std::optional<ConfigurationEnvironment> environment;
    // Called with the worker before it starts (tests shorten its pauses).
    std::function<void(Worker&)> prepareWorker;
    // From the window's creation to the worker's start; Esc before it keeps
    // the worker from starting.
    std::chrono::milliseconds startDelay{100};
    // Questions to the user; message boxes when not given.
    std::shared_ptr<UserQuestions> questions;
    // The data viewer ("Log view" when not given), and the update check and
    // adapter flashing (none yet when not given).
    std::shared_ptr<DataViewer> viewer;
    std::shared_ptr<UpdateActions> updates;
    // Without `updates`: the Software update group's own check over the
    // update server (the program), or none (tests that do not look at it).
    bool useUpdateServer = false;
    // The day the program was built, from which it counts itself outdated
    // after two years; the build's own when not given.
    std::optional<DateTime> buildDay;
};

// The day this program was built (its configuration day, or the day
// SOURCE_DATE_EPOCH names).
DateTime BuildDay();

// The program's main window: it loads the configuration, builds the worker
// over the chosen link, starts it a moment after the window shows, and
// turns what the worker reports into the tabs, the status bar and the main
// message. The worker never touches the window: its reports are taken off
// its queues here, on the main thread, in slices short enough to keep the
// window painting during a download.
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(MainWindowSetup setup, QWidget* parent = nullptr);
    ~MainWindow() override;

    InfoTab& Info() { return *info_; }
    OptionsTab& Options() { return *options_; }
    SoftwareUpdateGroup& SoftwareUpdate() { return *software_; }
    FirmwareTab& Firmware() { return *firmwareTab_; }
    NbIotTab& NbIot() { return *nbiot_; }
    UtilityTab& Utility() { return *utility_; }
    const DataStore& Data() const { return data_; }
    QString PanelText(int panel) const;
    const Configuration& Config() const { return *ini_; }
    // The worker's view of the device, or an empty one when there is no
    // worker (the link could not be made, or the window has closed).
    WorkerView DeviceView() const;
    // The worker's settings as the window last handed them over; the
    // defaults when there is no worker.
    WorkerSettings CurrentWorkerSettings() const {
        return worker_ ? worker_->Settings() : WorkerSettings{};
    }
    // Display copies of records taken off the main queue so far.
    std::uint64_t MeasurementsReceived() const { return measurements_; }
    // Whether the tab of that caption is shown, and which one is active.
    bool TabShown(const QString& caption) const;
    QString CurrentTab() const;
    void ShowTab(const QString& caption);
    // Labels of the Options tab's firmware group and the adapter's version.
    QString LocalLoggerFirmwareText() const;
    QString LocalAdapterFirmwareText() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildWindow();
    QWidget* BuildAboutPage();
    void CreateWorker();
    void ApplyEditions();
    void MakeFolders();
    void CheckBuildAge();
    void StartupChecks();
    void UpdateCheckAndStart();
    void StartSession();
    // One memo line for what the start-up update check came to.
    QString StartUpCheckOutcome(bool ok) const;
    // The Options tab's controls into the worker, before every loop switch
    // and the session's start.
    void ApplyOptions();
    // A start-up or firmware check that leaves nothing to do: the user reads
    // why, then the window closes the usual way (worker stopped, options
    // saved once).
    void EndProgram(const QString& text);
    void ShowData();
    void AfterDownload();
    bool AdapterContainerFound() const;
    std::filesystem::path ProgramPath(const std::string& name) const;
    void StopAndSave();
    void OnTabChanged(int index);

    // Any thread: asks the main thread for one slice of draining, unless
    // one is already asked for.
    void WakeDrain();
    void DrainSlice();
    // Leaves the reports in the queues for `time`, so the message just shown
    // stays that long; the window goes on painting and answering.
    void HoldMessages(std::chrono::milliseconds time);
    void HandleReport(const WorkerReport& report);
    // Progress, status texts and beats come with every read of a download,
    // hundreds a second; each shown text can lay out and repaint the whole
    // window. They are kept here and shown at most every display interval,
    // the latest of each, and always before a state report, so what the
    // window ends up showing, and its order against the state reports, is
    // unchanged.
    void ShowSoon();
    void ShowPending();
    void HandleStateReport(DeviceState state, const std::string& text);
    void SetProgress(int value);
    void SetStatusText(int panel, const QString& text);
    void AdvanceBeat();
    DateTime ShowClocks();
    void ModeRefresh();
    void HandleSerial();
    void CheckLoggerFirmwareReport();

    MainWindowSetup setup_;
    std::unique_ptr<Configuration> ini_;
    DataStore data_;
    std::optional<DeviceLink> link_;
    std::shared_ptr<BoundedQueue<WorkerReport>> reports_;
    std::shared_ptr<BoundedQueue<Measurement>> records_;
    std::unique_ptr<Worker> worker_;
    std::shared_ptr<UserQuestions> questions_;
    std::shared_ptr<DataViewer> viewer_;
    std::shared_ptr<UpdateActions> updates_;
    std::filesystem::path dataFolder_;
    std::string productName_, fileVersion_, versionMajor_, versionMinor_;
    bool saved_ = false;
    bool ending_ = false;
    bool shownOnce_ = false;
    bool updateChecked_ = false;
    // The start-up update check runs a local event loop; a tab the user picks
    // meanwhile is where they stay afterwards.
    bool startUpCheckRunning_ = false;
    bool tabChosenDuringCheck_ = false;
    // The last line the start-up check would have written into the memo: its
    // steps before it are left out.
    QString startUpCheckLastLine_;
    bool workerStarted_ = false;
    std::int32_t lastSerial_ = 0;
    std::chrono::steady_clock::time_point downloadStart_{};
    // How the read that ended last ended, from its end until the session's
    // close shows it (none when the session read nothing).
    std::optional<ReadOutcome> readEnd_;
    std::atomic<bool> drainAsked_{false};
    bool holding_ = false;
    std::uint64_t measurements_ = 0;
    struct PendingDisplay {
        std::optional<int> progress;
        std::array<std::optional<QString>, 6> panels;
        int beats = 0;
    };
    PendingDisplay pending_;
    std::chrono::steady_clock::time_point lastShown_{};
    int beatPos_ = 1;
    int prevMode_ = 0;

    QTabWidget* tabs_ = nullptr;
    InfoTab* info_ = nullptr;
    OptionsTab* options_ = nullptr;
    NbIotTab* nbiot_ = nullptr;
    UtilityTab* utility_ = nullptr;
    QWidget* infoPage_ = nullptr;
    QWidget* optionsPage_ = nullptr;
    QWidget* firmwarePage_ = nullptr;
    SoftwareUpdateGroup* software_ = nullptr;
    FirmwareTab* firmwareTab_ = nullptr;
    QWidget* utilityPage_ = nullptr;
    QWidget* nbiotPage_ = nullptr;
    QWidget* productionPage_ = nullptr;
    // The page shown before the current one, so that leaving a page can
    // end what it started.
    QWidget* shownPage_ = nullptr;
    QLabel* qltVersion_ = nullptr;
    QLabel* jrnVersion_ = nullptr;
    QLabel* adapterVersion_ = nullptr;
    QLabel* firmwareMessage_ = nullptr;
    QProgressBar* progress_ = nullptr;
    std::array<QLabel*, 6> panels_{};
    QTimer* startTimer_ = nullptr;
    QTimer* displayTimer_ = nullptr;
    QTimer* clockTimer_ = nullptr;
};

}  // namespace vizmo
