/*
 * Hosts the program's tabbed main window, drives one background worker that talks to the adapter,
 * and shows what that worker reports. The constructor builds the tabs, reads the configuration and
 * creates the worker with two bounded queues: one for reports and one for measurement records. A
 * single-shot timer then runs the start-up checks, an optional update check and StartSession. The
 * worker fills the queues from its own thread. Their notify hooks post DrainSlice onto the
 * window's thread, which empties the queues in short time-boxed slices, gathers progress, status
 * texts and beats in pending_ to show at a limited rate, and sends state reports to
 * HandleStateReport. Changing tabs switches the worker's loop type, and StopAndSave runs once on
 * close to stop the worker, remember the logger kind, release the queues and save the
 * configuration.
 */
#include "app/window/MainWindow.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QSvgWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "app/WorkerSetup.h"
#include "app/window/FirmwareTab.h"
#include "app/window/InfoTab.h"
#include "app/window/LogView.h"
#include "app/window/NbIotTab.h"
#include "app/window/OptionsTab.h"
#include "app/window/QtValues.h"
#include "app/window/SoftwareUpdate.h"
#include "app/window/StatusRow.h"
#include "app/window/UtilityTab.h"
#include "base/DatePattern.h"
#include "base/NumberFormat.h"
#include "base/NumberParse.h"
#include "base/Paths.h"
#include "base/VersionInfo.h"
#include "link/LoggerFirmwareFile.h"
#include "protocol/MeasuringMode.h"
#include "worker/FirmwareChecks.h"

namespace vizmo {

namespace {

using namespace std::chrono_literals;

// Capacity given to each of the two queues in CreateWorker; reports and records each get a queue
// of this size.
constexpr std::size_t kQueueSlots = 2000;
// One slice of draining: long enough to take a burst off the queues in few
// slices, short enough that painting and input get their turn between them.
constexpr auto kSliceBudget = 8ms;
// Most records taken in one pass of the drain loop before a report is looked at; a tLog report
// still takes every record queued ahead of it.
constexpr std::size_t kBatch = 256;
// Closing waits this long for the worker's loop to end; painting goes on
// meanwhile.
constexpr auto kStopWait = 600ms;
// How long a message that ends a download or tells of a broken logger stays
// before the reports after it are shown. The worker runs on meanwhile; its
// reports wait in the queues.
constexpr auto kMessageHold = 5000ms;
// Left by an update installer beside the program; a "*" in its first line
// says the adapter did not start again after the update.
constexpr const char* kUpdateNote = "update.tmp";
// The oldest adapter firmware the program works with.
constexpr uint8_t kOldestAdapterFirmware = 37;
// Progress, status texts and beats are shown at most this often: faster than
// anyone reads a status text, slow enough that a download's reports do not
// keep the window repainting.
constexpr auto kDisplayInterval = 40ms;

// The tabs whose contents are still to come: each names what it will hold,
// and does nothing yet.
QWidget* Placeholder(const QString& text) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    return page;
}

// Whether a key typed into `widget` is text for it rather than a command.
bool TakesText(const QWidget* widget) {
    // With no focused widget, nothing takes text, so "k" acts as a command.
    if (widget == nullptr) return false;
    // A read-only field shows text but takes no typing, so "k" keeps its command meaning there.
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    // Only an editable combo box takes typed text; a plain drop-down list does not.
    if (const auto* box = qobject_cast<const QComboBox*>(widget)) return box->isEditable();
    // Covers spin boxes and the date and time editors derived from QAbstractSpinBox.
    if (const auto* edit = qobject_cast<const QAbstractSpinBox*>(widget))
        return !edit->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    // Buttons, check boxes, lists and any other widget leave "k" to the window.
    return false;
}

// These two kinds get temperature dashes on t1Err and t2Err, and StopAndSave stores setting 1 for
// them.
bool SoilKind(LoggerKind kind) {
    return kind == LoggerKind::dVizmo3 || kind == LoggerKind::dVizmo4;
}

}  // namespace

// Each of the three services comes from the setup when it holds one; otherwise a default is built,
// and the default viewer gets this window and questions_.
MainWindow::MainWindow(MainWindowSetup setup, QWidget* parent)
    : QMainWindow(parent),
      setup_(std::move(setup)),
      questions_(setup_.questions ? setup_.questions : MessageBoxQuestions()),
      viewer_(setup_.viewer ? setup_.viewer : LogViewViewer(this, questions_)),
      updates_(setup_.updates ? setup_.updates : NoUpdateActions()) {
    // Runs first because every later step uses the tabs, the status panels, info_ and software_
    // that it creates.
    BuildWindow();
    // The update server's actions replace the empty ones only when the setup gave none and asks
    // for the server; software_ exists only after BuildWindow.
    if (!setup_.updates && setup_.useUpdateServer) updates_ = software_->Actions();

    const std::filesystem::path file =
        setup_.options.configFile ? *setup_.options.configFile : DefaultConfigFile();
    // An environment from the setup is passed to the configuration when given.
    ini_ = setup_.environment ? std::make_unique<Configuration>(file, *setup_.environment)
                              : std::make_unique<Configuration>(file);
    // Load warnings go into the memo before anything else; clearMemo below leaves them in place
    // during the start-up check.
    for (const std::string& warning : ini_->LoadWarnings()) info_->LogLine(Q(warning));
    // The link options go into the configuration before CreateWorker, which picks the device link
    // from it.
    ApplyLinkOptions(*ini_, setup_.options);
    CreateWorker();
    // Without a chosen link, the panel shows the configured COM port instead of the link's own
    // text.
    panels_[5]->setText(Q(link_ ? LinkPanelText(*link_) : AdapterLinkText(ini_->ComPort)));
    // worker_ is null here when CreateWorker found no link, so the tabs are bound to no worker.
    options_->Bind(*ini_, data_, questions_, worker_.get(), Q(dataFolder_.string()));
    nbiot_->Bind(data_, worker_.get());
    utility_->Bind(*ini_, worker_.get());
    SoftwareUpdateHost host;
    // During the start-up update check only the latest line is kept, and StartUpCheckOutcome adds
    // it to one summary line; at other times every line goes to the memo.
    host.memo = [this](const QString& line) {
        if (startUpCheckRunning_)
            startUpCheckLastLine_ = line;
        else
            info_->LogLine(line);
    };
    // What the memo held before the start-up check (the configuration's
    // warnings) stays.
    host.clearMemo = [this] {
        if (!startUpCheckRunning_) info_->ClearMemo();
    };
    host.mainMessage = [this](const QString& text) { info_->SetMainMessage(text); };
    // The update code can stop the start timer while it works and restart it later; once the
    // program is ending, the timer is never restarted.
    host.holdStart = [this] { startTimer_->stop(); };
    host.restartStart = [this] {
        if (!ending_) startTimer_->start();
    };
    host.endProgram = [this](const QString& text) { EndProgram(text); };
    software_->Bind(*ini_, worker_.get(), questions_, std::move(host));
    firmwareTab_->Bind(*ini_, worker_.get(), questions_);
    // Runs after the tabs are bound and the worker exists, because it shows tabs and may change
    // the worker's settings.
    ApplyEditions();
    MakeFolders();

    // The worker starts once the window has had its first moment on screen.
    startTimer_ = new QTimer(this);
    startTimer_->setSingleShot(true);
    // The delay comes from the setup, so a caller can choose how long the window shows before the
    // worker starts.
    startTimer_->setInterval(int(setup_.startDelay.count()));
    // StartupChecks may end the program through EndProgram, which sets ending_; the update check
    // and the session then never start.
    connect(startTimer_, &QTimer::timeout, this, [this] {
        StartupChecks();
        if (ending_) return;
        UpdateCheckAndStart();
    });
    startTimer_->start();
    // Single-shot timer that ShowSoon arms for the rest of a display interval. When it fires, the
    // gathered display values are shown in one go.
    displayTimer_ = new QTimer(this);
    displayTimer_->setSingleShot(true);
    connect(displayTimer_, &QTimer::timeout, this, &MainWindow::ShowPending);

    // The clocks go on between the worker's reports: on the Options tab or
    // while no logger is on the adapter there are none for a long time.
    clockTimer_ = new QTimer(this);
    // Ticks once a second, so the clocks also move on the Options tab or when no logger is
    // attached.
    clockTimer_->setInterval(1000);
    connect(clockTimer_, &QTimer::timeout, this, [this] {
        ShowClocks();
        info_->TickClocks(Now());
    });
    clockTimer_->start();

    // Esc and "k" reach the window before any of its controls.
    qApp->installEventFilter(this);
    ShowClocks();
}

MainWindow::~MainWindow() {
    // The filter is removed before stopping, so no key event reaches a half-destroyed window.
    // StopAndSave returns at once if closeEvent already ran it.
    qApp->removeEventFilter(this);
    StopAndSave();
}

void MainWindow::BuildWindow() {
    // The caption names the program and its version as its version block has
    // them, major and minor only.
    const VersionInfo version;
    productName_ = version.ProductName();
    fileVersion_ = version.FileVersion();
    const std::size_t dot = fileVersion_.find('.');
    // With no first dot, the search starts at npos and also returns npos, so the minor part stays
    // empty.
    const std::size_t dot2 = fileVersion_.find('.', dot == std::string::npos ? dot : dot + 1);
    versionMajor_ = fileVersion_.substr(0, dot);
    versionMinor_ = dot == std::string::npos
                        ? std::string()
                        : fileVersion_.substr(dot + 1, dot2 == std::string::npos ? std::string::npos
                                                                                 : dot2 - dot - 1);
    setWindowTitle(Q(Format("%s %s.%s", productName_, versionMajor_, versionMinor_)));
    tabs_ = new QTabWidget;
    info_ = new InfoTab;
    // The page pointers are kept as plain QWidget pointers so they can be compared with
    // tabs_->currentWidget() and used with indexOf.
    infoPage_ = info_;
    tabs_->addTab(info_, "Info");

    options_ = new OptionsTab;
    optionsPage_ = options_;
    // The firmware the program holds, and the adapter's, as the start-up
    // checks and the adapter's report find them.
    software_ = new SoftwareUpdateGroup;
    qltVersion_ = software_->LocalLoggerLabel();
    jrnVersion_ = software_->LocalAdapterLabel();
    adapterVersion_ = software_->AdapterLabel();
    firmwareMessage_ = software_->MessageLabel();
    options_->AddGroup(software_);
    tabs_->addTab(optionsPage_, "Options");
    firmwareTab_ = new FirmwareTab;
    firmwarePage_ = firmwareTab_;
    tabs_->addTab(firmwarePage_, "Flash firmware");
    utility_ = new UtilityTab;
    utilityPage_ = utility_;
    tabs_->addTab(utilityPage_, "Utility");
    nbiot_ = new NbIotTab;
    nbiotPage_ = nbiot_;
    tabs_->addTab(nbiotPage_, "NBIOT");
    // The NBIOT tab stays hidden until the option is ticked, F97 is set in ApplyEditions, or a
    // logger's serial starts with "97".
    tabs_->setTabVisible(tabs_->indexOf(nbiotPage_), false);
    productionPage_ = Placeholder("Production: loggers are read as they come, one after another.");
    tabs_->addTab(productionPage_, "Production");
    // The Production tab appears only when the configuration enables production.
    tabs_->setTabVisible(tabs_->indexOf(productionPage_), false);
    tabs_->addTab(BuildAboutPage(), "About");
    // Records the first page shown, so OnTabChanged can tell when the Utility tab is being left.
    shownPage_ = tabs_->currentWidget();
    connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::OnTabChanged);
    connect(utility_, &UtilityTab::liveTick, this, &MainWindow::ShowClocks);
    connect(nbiot_, &NbIotTab::note, info_, &InfoTab::LogLine);
    connect(info_, &InfoTab::readAgainClicked, this, [this] {
        if (!worker_) return;
        // A status text from before the click must not cover its message.
        ShowPending();
        // The worker drops the remembered serial and is set to the tHead state, so the logger just
        // refused as already read can be read again.
        worker_->ForgetOldSerial();
        worker_->SetDevState(DeviceState::tHead);
        info_->SetMainMessage("Duplicity allowed");
        info_->ShowReadAgain(false);
    });
    connect(info_, &InfoTab::showDataClicked, this, &MainWindow::ShowData);
    // A picture names a mode or a fault, not a mode to set: the click only
    // leads to where modes are chosen.
    connect(info_, &InfoTab::signClicked, this, [this] { tabs_->setCurrentWidget(optionsPage_); });
    connect(options_, &OptionsTab::wantOptionsTab, this,
            [this] { tabs_->setCurrentWidget(optionsPage_); });
    connect(options_, &OptionsTab::wantInfoTab, this,
            [this] { tabs_->setCurrentWidget(infoPage_); });
    connect(options_, &OptionsTab::nbIotTicked, this,
            [this](bool on) { tabs_->setTabVisible(tabs_->indexOf(nbiotPage_), on); });
    // A restart request closes the window; closeEvent then stops the worker and saves the
    // configuration.
    connect(options_, &OptionsTab::restartWanted, this, &QWidget::close);

    // Ends the program at once; closing still stops the worker and saves.
    auto* quit = new QAction(this);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // An application-wide shortcut, so Ctrl+Q also works while another window of the program, such
    // as a data viewer, has focus.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    addAction(quit);
    // Helper for shortcuts that work only in this window; the object name lets each action be
    // found by name.
    const auto shortcut = [this](QKeyCombination keys, const char* name, auto handler) {
        auto* action = new QAction(this);
        action->setObjectName(name);
        action->setShortcut(QKeySequence(keys));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, handler);
        addAction(action);
    };
    // Makes a handler that shows the Options tab and then clicks the given box. OnTabChanged runs
    // before the click and puts the worker into the option loop. Ctrl+C below clicks its box
    // without changing the tab.
    const auto onOptions = [this](QCheckBox* (OptionsTab::*box)() const) {
        return [this, box] {
            tabs_->setCurrentWidget(optionsPage_);
            (options_->*box)()->click();
        };
    };
    shortcut(Qt::CTRL | Qt::Key_R, "readDataKey", onOptions(&OptionsTab::ReadDataBox));
    shortcut(Qt::CTRL | Qt::Key_C, "changeModeKey", [this] { options_->ChangeModeBox()->click(); });
    shortcut(Qt::CTRL | Qt::Key_A, "setupAdKey", onOptions(&OptionsTab::SetupAdBox));
    shortcut(Qt::CTRL | Qt::Key_L, "noLedKey", onOptions(&OptionsTab::NoLedBox));
    shortcut(Qt::CTRL | Qt::Key_T, "switchTabKey", [this] {
        tabs_->setCurrentWidget(tabs_->currentWidget() == infoPage_ ? optionsPage_ : infoPage_);
    });
    // Ctrl plus a letter picks one of the modes numbered 1 to 5, and ModeShortcut receives that
    // number.
    const struct {
        Qt::Key key;
        int mode;
        const char* name;
    } modeKeys[] = {{Qt::Key_B, 1, "basicKey"},
                    {Qt::Key_M, 2, "meteoKey"},
                    {Qt::Key_S, 3, "smartKey"},
                    {Qt::Key_I, 4, "intensiveKey"},
                    {Qt::Key_E, 5, "experimentKey"}};
    for (const auto& k : modeKeys)
        shortcut(Qt::CTRL | k.key, k.name, [this, mode = k.mode] { options_->ModeShortcut(mode); });

    progress_ = new QProgressBar;
    progress_->setObjectName("progress");
    // A bar without text; SetProgress sets its maximum from negative progress reports.
    progress_->setTextVisible(false);
    progress_->setValue(0);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(tabs_, 1);
    layout->addWidget(progress_);
    setCentralWidget(central);

    // Minimum widths in pixels for the six panels: 0 is the status text copied to the Info tab's
    // main message, 2 is the beat sign, 3 and 4 are the local and UTC clocks, and 5 is the link.
    static constexpr int kPanelWidths[6] = {170, 190, 18, 90, 150, 50};
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        panels_[i] = new QLabel;
        panels_[i]->setObjectName(QString("panel%1").arg(i));
        panels_[i]->setMinimumWidth(kPanelWidths[i]);
        // The first panels take what is left, the clocks and the link keep
        // their size.
        statusBar()->addWidget(panels_[i], i < 2 ? 1 : 0);
    }
    resize(1000, 680);
}

QWidget* MainWindow::BuildAboutPage() {
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    // The picture is loaded from the program's Qt resources.
    auto* picture = new QSvgWidget(":/pictures/soil-logger.svg");
    picture->setFixedSize(96, 360);
    layout->addWidget(picture, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    auto* contact = new QGroupBox(Q(productName_));
    auto* contactLines = new QVBoxLayout(contact);
    for (const char* line :
         {"The Vizmo developers", "Vizmo project, Example Street 1, 000 00 Example City",
          "https://vizmo.example.org", "Tel.: +000 000 000 000", "support@vizmo.example.org"}) {
        auto* label = new QLabel(line);
        // The contact lines can be selected with the mouse so they can be copied.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        contactLines->addWidget(label);
    }
    // The full file version is shown here; the caption shows only major and minor.
    contactLines->addWidget(new QLabel(Q("Version " + fileVersion_)));
    text->addWidget(contact);

    auto* keys = new QGroupBox("Keyboard shortcuts");
    auto* keyLines = new QVBoxLayout(keys);
    // This list is text only. Changing a shortcut in BuildWindow does not change what is shown
    // here.
    for (const char* line :
         {"CTRL+R     read data", "CTRL+C     change mod", "CTRL+A     setup AD", "CTRL+Q     quit",
          "CTRL+T      switch between tabs", "CTRL+B      basic", "CTRL+M      meteo",
          "CTRL+S      smart", "CTRL+I       intensive ", "CTRL+E      experiment",
          "K              cut the link to the adapter (not while typing)"}) {
        auto* label = new QLabel(line);
        label->setObjectName("shortcut");
        keyLines->addWidget(label);
    }
    text->addWidget(keys);
    text->addStretch(1);
    layout->addLayout(text, 1);
    return page;
}

void MainWindow::CreateWorker() {
    std::string note;
    // DataFolder may write a note about the folder it chose, and that note goes to the memo.
    dataFolder_ = DataFolder(*ini_, note);
    if (!note.empty()) info_->LogLine(Q(note));

    std::string error;
    // Picks the device link from the configuration and the start options. On failure link_ stays
    // empty and error holds the reason.
    link_ = ChooseDeviceLink(
        *ini_, MakeLinkRequest(setup_.options),
        [this](const std::string& text) {
            // The link factory may note from the worker's thread.
            QMetaObject::invokeMethod(
                this, [this, line = Q(text)] { info_->LogLine(line); }, Qt::QueuedConnection);
        },
        error);
    // Without a link there is no data store, no queues and no worker. The window still runs with
    // worker_ null, and every path that needs the worker returns early.
    if (!link_) {
        info_->LogLine(Q(error));
        info_->SetMainMessage(Q(error));
        return;
    }
    ConfigureDataStore(data_, *ini_, dataFolder_);

    // Both queues are shared with the worker. Their notify hooks only call WakeDrain, which is
    // written to be called from any thread.
    reports_ = std::make_shared<BoundedQueue<WorkerReport>>(kQueueSlots);
    records_ = std::make_shared<BoundedQueue<Measurement>>(kQueueSlots);
    reports_->SetNotify([this] { WakeDrain(); });
    records_->SetNotify([this] { WakeDrain(); });
    worker_ = std::make_unique<Worker>(data_, link_->factory);
    worker_->SetComPort(link_->comPort);
    worker_->SetReportQueue(reports_);
    worker_->SetMeasurementQueue(records_);
    worker_->SetSettings(MakeWorkerSettings(*ini_, dataFolder_));
    // The error callback may run on the worker's thread, so the line is posted to the window's
    // thread to be logged.
    worker_->SetOnError([this](const std::string& message) {
        QMetaObject::invokeMethod(
            this, [this, text = Q(message)] { info_->LogLine(text); }, Qt::QueuedConnection);
    });
    // The setup can adjust the worker after it is configured and before it starts.
    if (setup_.prepareWorker) setup_.prepareWorker(*worker_);
}

// Captions set later here replace earlier ones: the Tarvo caption replaces the NB-IOT one, and the
// disabled-flashing caption replaces both.
void MainWindow::ApplyEditions() {
    // Production reads loggers as they come; the Info and Options tabs give
    // way to its own.
    if (ini_->EnableProduction) {
        tabs_->setTabVisible(tabs_->indexOf(productionPage_), true);
        tabs_->setCurrentWidget(productionPage_);
        tabs_->setTabVisible(tabs_->indexOf(infoPage_), false);
        tabs_->setTabVisible(tabs_->indexOf(optionsPage_), false);
    }
    if (ini_->F97) {
        setWindowTitle(
            Q(Format("NB-IOT version %s %s.%s ", productName_, versionMajor_, versionMinor_)));
        tabs_->setTabVisible(tabs_->indexOf(nbiotPage_), true);
    }
    if (ini_->Tarvo) {
        setWindowTitle(Q(Format("Continual tester for KVL  %s %s ", versionMajor_, versionMinor_)));
        tabs_->setCurrentWidget(utilityPage_);
    }
    tabs_->setTabVisible(tabs_->indexOf(firmwarePage_), ini_->TabFirmware);
    if (!ini_->FlashAdapter)
        setWindowTitle(Q(Format(
            "Firmware update is disabled, set flashfirmware=1 in %s! "
            "Ver: %s %s.%s ",
            ini_->ConfigurationFile().string(), productName_, versionMajor_, versionMinor_)));
    // With UpdateFirmware off in the configuration, the worker's settings forbid firmware updates.
    if (worker_ && !ini_->UpdateFirmware)
        worker_->ModifySettings([](WorkerSettings& s) { s.CanUpdateFirmware = false; });
}

void MainWindow::MakeFolders() {
    // Firmware files are looked for and downloaded into "fw" beside the
    // program.
    const std::filesystem::path fw = ProgramPath(std::string(kFirmwareFolder));
    std::error_code ec;
    // The error_code form does not throw. Success is judged by whether the folder exists
    // afterwards, so a folder that already exists counts as success.
    std::filesystem::create_directories(fw, ec);
    if (!std::filesystem::is_directory(fw, ec)) {
        const QString text = Q(Format("Cannot create folder %s", fw.string()));
        info_->LogLine(text);
        info_->SetMainMessage(text);
    }
}

// An absolute name is returned as it is. A relative one such as "fw" becomes the program folder
// joined with "fw".
std::filesystem::path MainWindow::ProgramPath(const std::string& name) const {
    const std::filesystem::path path(name);
    return path.is_absolute() ? path : std::filesystem::path(ini_->ProgramFolder()) / path;
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Qt sends a show event every time the window is shown again, but the build-age question is
    // asked only the first time.
    if (shownOnce_) return;
    shownOnce_ = true;
    // The question about an old build waits until the window is on screen.
    QTimer::singleShot(0, this, &MainWindow::CheckBuildAge);
    ShowClocks();
}

// The build date comes from compile-time macros.
DateTime BuildDay() {
    return EncodeDate(VIZMO_BUILD_YEAR, VIZMO_BUILD_MONTH, VIZMO_BUILD_DAY);
}

void MainWindow::CheckBuildAge() {
    // A build stays current for two years; a week later the user is asked to
    // get a new one.
    int year = 0, month = 0, day = 0;
    // A build day in the setup replaces the compiled one.
    DecodeDate(setup_.buildDay ? *setup_.buildDay : BuildDay(), year, month, day);
    // Gives the same day and month a number of years later. For a build on 29 February 2024, two
    // years later has no 29th, so 28 February 2026 is used.
    const auto after = [&](int years) {
        DateTime d = 0;
        // A build of 29 February counts from the 28th in other years.
        if (!TryEncodeDate(year + years, month, day, d)) d = EncodeDate(year + years, month, 28);
        return d;
    };
    const DateTime outdated = after(2);
    // Dates here count days: adding 7 is a week, and floor drops the time of day from today.
    const DateTime old = outdated + 7;
    const DateTime today = std::floor(
        setup_.environment && setup_.environment->today ? setup_.environment->today() : Now());
    // From the outdated day the caption warns; the yes/no question is asked only from a week
    // later.
    if (today >= outdated)
        setWindowTitle("Your software is outdated, please upgrade using \"option/check update");
    if (today >= old &&
        questions_->AskYesNo(
            "Properties setup",
            "Your software is old. Do You want to download new version from WEB ?")) {
        if (!updates_->Available())
            info_->LogLine("Checking for updates is not available in this build");
        else
            updates_->CheckForUpdates(true);
    }
}

void MainWindow::StartupChecks() {
    // The timer is stopped here too, so the checks also run only once when called from elsewhere.
    startTimer_->stop();
    if (ini_->SafeMode) {
        info_->ShowRecoveryLook();
        setWindowTitle(Q(Format("%s %s SAFE MODE !!!", productName_, fileVersion_)));
        // Repaints at once so the safe-mode look is on screen before the file checks run.
        repaint();
    }
    // The kind of logger the configuration remembers is shown until one
    // answers.
    static constexpr LoggerKind kRemembered[] = {LoggerKind::dVizmo4, LoggerKind::dVizmo3,
                                                 LoggerKind::dAD, LoggerKind::dTempOnly};
    // Setting 1 shows dVizmo3, 2 shows dAD and 3 shows dTempOnly; 0 or any other value shows
    // dVizmo4. The range check never reaches index 0.
    const int remembered = ini_->LoggerKindSetting;
    const LoggerKind kind =
        remembered >= 1 && remembered <= 3 ? kRemembered[remembered] : LoggerKind::dVizmo4;
    info_->ShowDeviceKind(kind, 0, ini_->ShowMicro, ini_->FEAD);

    // The logger firmware the program would flash: a build older than 1.50
    // cannot serve today's loggers.
    const std::string name =
        kind == LoggerKind::dVizmo3 ? ini_->ThirdGenerationFirmware : ini_->LoggerFirmware;
    std::filesystem::path file(name);
    std::error_code ec;
    // The name is tried first as given, relative to the current directory, and then in the program
    // folder.
    if (!std::filesystem::is_regular_file(file, ec)) file = ProgramPath(name);
    if (std::filesystem::is_regular_file(file, ec)) {
        LoggerFirmwareFile firmware = ReadLoggerFirmwareFile(file);
        // Any 0.x version is too old, and so is a 1.x version below 1.50. For example 1.49 is too
        // old, while 1.50 and 2.0 are not.
        const auto tooOld = [](const LoggerFirmwareHeader& h) {
            return h.fw == 0 || (h.fw == 1 && h.sub < 50);
        };
        qltVersion_->setText(Q(Format("%d.%d", int(firmware.header.fw), int(firmware.header.sub))));
        // When the file is too old, an update check is tried. If it succeeds, the file named by
        // Ascii1 is read instead and tested again below.
        if (tooOld(firmware.header) && updates_->CheckForUpdates(false))
            firmware = ReadLoggerFirmwareFile(ini_->Ascii1);
        if (tooOld(firmware.header)) {
            // EndProgram sets ending_, so the start timer's handler returns before the update
            // check and the session.
            EndProgram(
                Q(Format("Cannot continue with fw/sub=%d/%d %sPlease copy QLT3.txt with "
                         "fw/sub>=1.50 into fw folder",
                         int(firmware.header.fw), int(firmware.header.sub), "\n")));
            return;
        }
    } else {
        qltVersion_->setText(Q(Format("file %s doesnt exists", name)));
    }

    // The newest adapter firmware the program holds.
    std::filesystem::path container = AdapterContainerPath(std::filesystem::current_path(ec));
    if (!std::filesystem::is_regular_file(container, ec))
        container = AdapterContainerPath(ini_->ProgramFolder());
    if (std::filesystem::is_regular_file(container, ec)) {
        const AdapterContainerCheck check =
            InspectAdapterContainer(container.string(), ini_->FirmwarePassPhrase, kAdapterHardware);
        // Shows the hardware and the newest firmware as two hex digits each; a newest value below
        // zero is shown as 00. If the check found a problem, its text is shown instead.
        jrnVersion_->setText(check.problem.empty()
                                 ? Q(Format("$%s.$%s", IntToHex(uint64_t{kAdapterHardware}, 2),
                                            IntToHex(uint64_t(std::max(check.newest, 0)), 2)))
                                 : Q(Format("file %s: %s", container.string(), check.problem)));
    } else {
        jrnVersion_->setText(Q(Format("file %s doesnt exists", container.string())));
    }
}

void MainWindow::UpdateCheckAndStart() {
    std::error_code ec;
    // A missing logger firmware file forces the check even when CheckUpdate is off.
    const bool firmwareMissing =
        !std::filesystem::is_regular_file(ProgramPath(ini_->LoggerFirmware), ec);
    // updateChecked_ makes this check run at most once per program run.
    if ((ini_->CheckUpdate || firmwareMissing) && !updateChecked_) {
        updateChecked_ = true;
        if (!updates_->Available()) {
            info_->LogLine(
                "The update check at start is skipped: this build cannot check for "
                "updates yet");
        } else {
            // The check shows its findings on the Options tab, but the session
            // must start where the user was: on the Options tab no logger is
            // read, and a fresh install (no firmware file yet) would sit there
            // at every start.
            QWidget* const before = tabs_->currentWidget();
            tabs_->setCurrentWidget(optionsPage_);
            tabChosenDuringCheck_ = false;
            startUpCheckLastLine_.clear();
            // While this flag is set, memo lines go to startUpCheckLastLine_ and any tab change
            // counts as the user's choice.
            startUpCheckRunning_ = true;
            const bool ok = updates_->CheckForUpdates(true);
            startUpCheckRunning_ = false;
            // The check can end the program through host.endProgram; then nothing more is logged
            // and no session starts.
            if (ending_) return;
            info_->LogLine(StartUpCheckOutcome(ok));
            // The tab shown before the check comes back only if no tab was chosen during it.
            if (!tabChosenDuringCheck_) tabs_->setCurrentWidget(before);
        }
    }
    // The session starts whatever the check found.
    StartSession();
}

// For example, a successful check whose last line was "x" gives "Update check at start: done (x)".
// With no last line, the bracket is left off.
QString MainWindow::StartUpCheckOutcome(bool ok) const {
    // The check's last word says what it came to (a refusal's reason, the
    // file it upgraded); the steps before it are not worth a line at every
    // start.
    QString line = ok ? "Update check at start: done" : "Update check at start: failed";
    if (!startUpCheckLastLine_.isEmpty()) line += " (" + startUpCheckLastLine_ + ")";
    return line;
}

void MainWindow::StartSession() {
    // Without a worker, or once the program is ending, no session starts.
    if (!worker_ || ending_) return;
    info_->SetMainMessage("Connect the adapter !!!");
    // The options are applied before Start, so the worker begins with them.
    ApplyOptions();
    workerStarted_ = true;
    worker_->Start();
}

void MainWindow::ApplyOptions() {
    if (!worker_) return;
    progress_->setValue(0);
    options_->ApplyOptions();
}

void MainWindow::EndProgram(const QString& text) {
    // Only the first call counts. Later calls return at once, so the message is shown only once.
    if (ending_) return;
    ending_ = true;
    startTimer_->stop();
    info_->LogLine(text);
    questions_->Tell(text);
    // Closing is posted rather than done here, so the caller returns first, before closeEvent
    // stops the worker and resets worker_.
    QTimer::singleShot(0, this, &QWidget::close);
}

bool MainWindow::AdapterContainerFound() const {
    std::error_code ec;
    return std::filesystem::is_regular_file(AdapterContainerPath(std::filesystem::current_path(ec)),
                                            ec) ||
           std::filesystem::is_regular_file(AdapterContainerPath(ini_->ProgramFolder()), ec);
}

void MainWindow::ShowData() {
    const std::filesystem::path folder = ProgramPath(ini_->SaveFolder);
    std::error_code ec;
    // With no save folder configured, the data folder is checked; otherwise the configured folder
    // is resolved against the program folder.
    if (ini_->SaveFolder.empty() ? !std::filesystem::is_directory(dataFolder_, ec)
                                 : !std::filesystem::is_directory(folder, ec)) {
        questions_->Tell(
            Q(Format("The directory %s doesnt exists, please select correct save "
                     "directory in the options dialog",
                     ini_->SaveFolder)));
        return;
    }
    if (!viewer_->Available()) {
        questions_->Tell(
            "The data viewer is not available in this build yet; the data files "
            "are in " +
            Q(dataFolder_.string()));
        return;
    }
    FolderView view;
    view.dateTimeFormat = Q(ini_->DateTimeFormat);
    view.dataFolder = Q(ini_->SaveFolder.empty() ? dataFolder_.string() : folder.string());
    view.calibPlus = ini_->CalibPlus;
    view.calibrationTab = ini_->BetaFeatures;
    // The viewer returns the CalibPlus value to keep, and it is stored in the configuration.
    ini_->CalibPlus = viewer_->ShowFolder(view);
}

void MainWindow::OnTabChanged(int index) {
    QWidget* page = tabs_->widget(index);
    // Any tab change during the start-up check, by the user or by the check, stops the check from
    // restoring the earlier tab.
    if (startUpCheckRunning_) tabChosenDuringCheck_ = true;
    // The live graph draws only what the humidity test loop reads; another
    // tab takes the worker out of that loop.
    if (shownPage_ == utilityPage_ && page != utilityPage_) utility_->StopLiveGraph();
    shownPage_ = page;
    // The Options tab is told the device type even without a worker, and then gets dUnknown.
    if (page == optionsPage_)
        software_->OptionsShown(worker_ ? worker_->Info().DeviceType : LoggerKind::dUnknown);
    // Without a worker, only the display steps above happen.
    if (!worker_) return;
    // Every switch resets the progress bar and applies the options again before the loop changes.
    ApplyOptions();
    if (page == infoPage_) {
        // Back on the Info tab the session loop starts over with the adapter.
        worker_->SetLoopType(LoopType::ltLoop);
        worker_->RestartLoop();
        worker_->SetDevState(DeviceState::tInit);
    } else if (page == optionsPage_ || page == firmwarePage_) {
        // While the user sets options or firmware, no logger put on the
        // adapter is read: the option loop waits for what those tabs ask.
        worker_->SetLoopType(LoopType::ltOption);
        worker_->SetDevState(DeviceState::tTerminated);
    } else if (page == utilityPage_) {
        // The Utility tab starts its humidity test, and its live graph draws what that test reads.
        utility_->StartHumidityTest();
    } else if (page == nbiotPage_) {
        nbiot_->RefreshTraces();
        // For the NBIOT tab, the worker is given SetStop(true) and the burn loop. Its loop then
        // restarts in the tInit state.
        worker_->SetStop(true);
        worker_->SetLoopType(LoopType::ltBurnLoop);
        worker_->RestartLoop();
        worker_->SetDevState(DeviceState::tInit);
    }
}

// Looks at the first tab with this caption, hidden ones included, and tells whether it is visible;
// it is false when no tab has the caption.
bool MainWindow::TabShown(const QString& caption) const {
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->tabText(i) == caption) return tabs_->isTabVisible(i);
    return false;
}

QString MainWindow::CurrentTab() const {
    return tabs_->tabText(tabs_->currentIndex());
}

void MainWindow::ShowTab(const QString& caption) {
    // Every tab with the caption is made current in turn, so with duplicates the last one wins.
    // Hidden tabs are included.
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->tabText(i) == caption) tabs_->setCurrentIndex(i);
}

QString MainWindow::LocalLoggerFirmwareText() const {
    return qltVersion_->text();
}

QString MainWindow::LocalAdapterFirmwareText() const {
    return jrnVersion_->text();
}

// Installed on the whole application, this filter reacts only to key presses in widgets of this
// window, so other windows keep their own keys.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Esc stops the pending start and restarts the worker's loop, which cancels a read in
            // progress. The key is consumed, so no control sees it.
            if (key->key() == Qt::Key_Escape) {
                startTimer_->stop();
                if (worker_) worker_->RestartLoop();
                return true;
            }
            // A text field takes its "k" as a letter; elsewhere it cuts the
            // link to the adapter.
            if (key->text() == "k" && worker_ && !TakesText(QApplication::focusWidget()))
                worker_->SetTerminateNip(true);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    startTimer_->stop();
    info_->LogLine("Closing");
    // StopAndSave guards itself, so the later call from the destructor does nothing.
    StopAndSave();
    event->accept();
}

void MainWindow::StopAndSave() {
    if (saved_) return;
    saved_ = true;
    startTimer_->stop();
    utility_->StopLiveGraph();
    if (worker_) {
        // The worker is first told to finish its loop and is then asked to terminate, before the
        // wait below.
        worker_->SetLoopType(LoopType::ltFin);
        worker_->SetDevState(DeviceState::tTerminated);
        worker_->Terminate();
        // A bounded wait that keeps painting: a frozen window while the
        // adapter gives up its last command would look like a hang.
        QElapsedTimer waited;
        waited.start();
        // Polls in 10 ms steps for at most 600 ms, with user input left out, so the window
        // repaints but takes no clicks. Past the limit, shutdown goes on whether the loop ended or
        // not.
        while (!worker_->WaitForEnd(10ms) && waited.elapsed() < kStopWait.count())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // The kind of logger seen last is the one the next start shows.
        const LoggerKind kind = worker_->Info().DeviceType;
        // Soil kinds, dVadlec and dUnknown store 1, dAD stores 2 and dTempOnly stores 3; any other
        // kind leaves the setting as it was. StartupChecks reads this setting at the next start.
        if (SoilKind(kind) || kind == LoggerKind::dVadlec || kind == LoggerKind::dUnknown)
            ini_->LoggerKindSetting = 1;
        else if (kind == LoggerKind::dTempOnly)
            ini_->LoggerKindSetting = 3;
        else if (kind == LoggerKind::dAD)
            ini_->LoggerKindSetting = 2;
        // The worker joins its thread before the queues lose their hooks,
        // so nothing posts to a window on its way out.
        // A command still on its way holds the worker until it returns.
        nbiot_->ForgetWorker();
        utility_->ForgetWorker();
        software_->ForgetWorker();
        firmwareTab_->ForgetWorker();
        worker_.reset();
        options_->ForgetWorker();
        // The hooks are cleared and the queues closed, so nothing that arrives later posts another
        // drain. DrainSlice also returns at once now that worker_ is null.
        reports_->SetNotify(nullptr);
        records_->SetNotify(nullptr);
        reports_->Close();
        records_->Close();
    }
    // The options are copied into the configuration and saved even when no worker ever existed.
    options_->CopyToConfiguration();
    ini_->SaveIni();
}

WorkerView MainWindow::DeviceView() const {
    // Without a worker, an empty default WorkerView is returned.
    return worker_ ? worker_->View() : WorkerView{};
}

QString MainWindow::PanelText(int panel) const {
    // at() throws std::out_of_range for a panel outside 0 to 5.
    return panels_.at(std::size_t(panel))->text();
}

// ---- The worker's reports -----------------------------------------------------------

void MainWindow::WakeDrain() {
    // Only the first notification since the last DrainSlice posts a call; the others find the flag
    // already set. This turns a burst of notifications into one queued call.
    if (drainAsked_.exchange(true)) return;
    QMetaObject::invokeMethod(this, &MainWindow::DrainSlice, Qt::QueuedConnection);
}

void MainWindow::DrainSlice() {
    // The flag is cleared before any draining, so a notification during this slice posts the next
    // one.
    drainAsked_ = false;
    // Once the program is ending nothing more is shown over the reason.
    if (!worker_ || holding_ || ending_) return;
    const auto takeRecords = [this](std::size_t most) {
        // Display copies: the worker has already given each record to the
        // data store.
        return records_->Drain(
            [this](BoundedQueue<Measurement>::Message&& m) {
                ++measurements_;
                viewer_->AddRecord(m.value);
            },
            most);
    };
    // Each slice gets an 8 ms budget. The loop takes up to 256 records and then at most one report
    // per pass, until a pass takes nothing or the time runs out.
    const auto until = std::chrono::steady_clock::now() + kSliceBudget;
    bool took = true;
    while (took && !holding_ && !ending_ && std::chrono::steady_clock::now() < until) {
        const std::size_t records = takeRecords(kBatch);
        std::optional<BoundedQueue<WorkerReport>::Message> m = reports_->TryTake();
        if (m) {
            // Records the worker posted before a state report come first.
            if (m->value.typ == WorkerReportKind::tLog) takeRecords(SIZE_MAX);
            HandleReport(m->value);
            // A report may have closed the window.
            if (!worker_) return;
        }
        // A pass that takes neither records nor a report ends the loop.
        took = records > 0 || m.has_value();
    }
    // Work left when the budget runs out is posted as a new slice, so painting and input get their
    // turn in between.
    if (!holding_ && !ending_ && (reports_->size() > 0 || records_->size() > 0)) WakeDrain();
}

// While holding_ is set, DrainSlice shows nothing and the worker's reports wait in the queues.
// When the time is up, the hold is lifted and a drain is posted.
void MainWindow::HoldMessages(std::chrono::milliseconds time) {
    holding_ = true;
    QTimer::singleShot(time, this, [this] {
        holding_ = false;
        WakeDrain();
    });
}

void MainWindow::HandleReport(const WorkerReport& report) {
    switch (report.typ) {
        case WorkerReportKind::tProBar:
            // While the firmware tab is flashing, it also gets every progress value.
            if (firmwareTab_->Flashing()) firmwareTab_->FlashProgress(report.pos);
            // A negative value starts a new scale: -500 sets the maximum to 500 and the value to
            // 0. Pending values are shown first so an old value does not land on the new scale.
            if (report.pos < 0) {
                // A new maximum: the values kept before it belong to the old one.
                ShowPending();
                SetProgress(report.pos);
            } else {
                // Only the latest progress value is kept, and it is shown within one display
                // interval.
                pending_.progress = report.pos;
                ShowSoon();
            }
            break;
        case WorkerReportKind::tStatBar:
            // A report for a panel that does not exist is dropped. For each panel, only the latest
            // text is kept.
            if (report.pos < 0 || report.pos >= int(pending_.panels.size())) break;
            pending_.panels[std::size_t(report.pos)] = Q(report.msg);
            ShowSoon();
            break;
        case WorkerReportKind::tBeat:
            // Beats are only counted here; ShowPending moves the sign on by the whole count.
            ++pending_.beats;
            ShowSoon();
            break;
        case WorkerReportKind::tLog:
            // Values gathered before a state report are shown first, so the display keeps the
            // order of the reports.
            ShowPending();
            HandleStateReport(report.devState, report.msg);
            break;
    }
}

void MainWindow::ShowSoon() {
    // An armed timer already covers this change.
    if (displayTimer_->isActive()) return;
    const auto since = std::chrono::steady_clock::now() - lastShown_;
    // When 40 ms have passed since the last showing, everything is shown at once. Otherwise the
    // timer gets the rest of the interval: after 15 ms it waits 25 ms. Rounding up never makes the
    // wait shorter than that.
    if (since >= kDisplayInterval) {
        ShowPending();
        return;
    }
    displayTimer_->start(
        int(std::chrono::ceil<std::chrono::milliseconds>(kDisplayInterval - since).count()));
}

void MainWindow::ShowPending() {
    displayTimer_->stop();
    lastShown_ = std::chrono::steady_clock::now();
    // The exchange empties pending_, so each gathered value is shown only once.
    PendingDisplay shown = std::exchange(pending_, PendingDisplay{});
    if (shown.progress) SetProgress(*shown.progress);
    for (std::size_t panel = 0; panel < shown.panels.size(); ++panel)
        if (shown.panels[panel]) SetStatusText(int(panel), *shown.panels[panel]);
    // Only the last sign is seen; the ones before it only move the count on.
    if (shown.beats > 0) {
        // beatPos_ runs from 1 to 4. It moves on by all beats but one here, and AdvanceBeat makes
        // the last step. From 2 with three beats it becomes (1+2)%4+1 = 4; "--" is shown and the
        // position moves to 1.
        beatPos_ = (beatPos_ - 1 + shown.beats - 1) % 4 + 1;
        AdvanceBeat();
    }
}

void MainWindow::SetProgress(int value) {
    if (value >= 0) {
        // Values above the maximum are capped: with a maximum of 500, a value of 620 shows 500.
        progress_->setValue(std::min(value, progress_->maximum()));
    } else {
        progress_->setValue(0);
        progress_->setMaximum(-value);
    }
}

void MainWindow::SetStatusText(int panel, const QString& text) {
    if (panel < 0 || panel >= int(panels_.size())) return;
    panels_[std::size_t(panel)]->setText(text);
    // Panel 0 also serves as the Info tab's main message.
    if (panel == 0) info_->SetMainMessage(text);
}

void MainWindow::AdvanceBeat() {
    static const char* const kSigns[] = {"\\", "|", "/", "--"};
    // The position picks the sign to show and then moves on: 1, 2, 3, 4, then back to 1.
    panels_[2]->setText(kSigns[(beatPos_ - 1) % 4]);
    beatPos_ = beatPos_ % 4 + 1;
}

// The UTC time read here is returned, so the tGetTimeOK case compares the device's time with the
// same moment the clocks show.
DateTime MainWindow::ShowClocks() {
    const DateTime utc = NowUTC();
    panels_[3]->setText(Q(Format("Local=%s ", FormatDateTime("hh:nn:ss", Now()))));
    panels_[4]->setText(
        Q(Format(" UTC=%s (+GMT=%d)", FormatDateTime("hh:nn:ss", utc), TimeZoneBias() / -60)));
    return utc;
}

void MainWindow::ModeRefresh() {
    const Measurement info = worker_->Info();
    info_->ShowModeText(Q(info.Modes));
    info_->ShowModeIcon(info.Mode);
    // The ring tells the user the session has just changed the mode.
    if (info.Mode != prevMode_) info_->ShowModeRing(true);
}

void MainWindow::HandleSerial() {
    const std::string serial = worker_->Info().serial;
    // Read as the worker reads it: decimal, or else hexadecimal.
    std::int32_t number = 0;
    // Decimal is tried first, then hex with a "$" prefix. For example "1A2B" fails as decimal and
    // is read as hex.
    if (!TryStrToInt(serial, number) && !TryStrToInt("$" + serial, number)) {
        // One line per report; the logger's other values still show.
        info_->LogLine(Q(Format("The logger's serial \"%s\" is not a number", serial)));
        return;
    }
    info_->EnableInfoLabels(true);
    // Another logger: the viewer of the last one's data goes.
    if (lastSerial_ > 1 && lastSerial_ != number) viewer_->Close();
    lastSerial_ = number;
    // A serial starting with "97" shows the NBIOT tab; any other serial hides it.
    const bool nbIot = serial.rfind("97", 0) == 0;
    tabs_->setTabVisible(tabs_->indexOf(nbiotPage_), nbIot);
    // While F97 is off, every "97" logger asks the question; a yes sets F97.
    if (nbIot && !ini_->F97)
        ini_->F97 =
            questions_->AskYesNo(Q(productName_), "Do you want to switch into NBIOT mode ?");
}

void MainWindow::CheckLoggerFirmwareReport() {
    const FirmwareInfo header = worker_->LoggerHeader();
    // The Fw 0 case ends the program only when the update check fails. The Fw 1 case below also
    // shows the warning and logs it before trying the check.
    if (header.Fw == 0 && header.Sub < 150 && !updates_->CheckForUpdates(false)) {
        info_->ShowWarningPicture(SignPicture::Warning::RedTriangle);
        EndProgram("Cannot continue with QLT firmware < 96");
        return;
    }
    if (header.Fw == 1 && header.Sub < 30) {
        info_->ShowWarningPicture(SignPicture::Warning::RedTriangle);
        info_->LogLine("Cannot continue with firmware < 1.30");
        info_->SetMainMessage("Checking new QLT firmware on web");
        if (!updates_->CheckForUpdates(false))
            EndProgram("Cannot continue with QLT firmware < 1.30");
    }
}

namespace {

// The main message after a read that stopped short: how far it got, and
// that the logger still has the rest (its bookmark did not move).
QString CutReadMessage(const ReadOutcome& read) {
    // Both addresses are shown as six hex digits.
    return Q(Format("Incomplete: read up to $%s of $%s, the rest stays in the logger !",
                    IntToHex(uint64_t{read.reached}, 6), IntToHex(uint64_t{read.end}, 6)));
}

}  // namespace

void MainWindow::AfterDownload() {
    // The outcome is taken and cleared, so a later download starts without it.
    const std::optional<ReadOutcome> read = std::exchange(readEnd_, std::nullopt);
    const bool cut = read && !read->complete;
    if (cut) info_->SetMainMessage(CutReadMessage(*read));
    const Measurement info = worker_->Info();
    // When at most one record was read, or the worker is not in the session loop, no viewer opens.
    // An incomplete read's message is then held so it can be read.
    if (info.iCount <= 1 || worker_->CurrentLoopType() != LoopType::ltLoop) {
        if (cut) HoldMessages(kMessageHold);
        return;
    }
    // Counts the seconds since tStartReadData set downloadStart_.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - downloadStart_)
                             .count();
    if (options_->ShowGraphAfterRead() && viewer_->Available()) {
        DownloadHandOver handOver;
        handOver.caption =
            QString("%1, downloaded in %2 s")
                .arg(Q(std::filesystem::path(worker_->DataFile()).filename().string()))
                .arg(seconds);
        handOver.dateTimeFormat = Q(ini_->DateTimeFormat);
        handOver.dataFolder = Q(dataFolder_.string());
        handOver.dataFile = Q(worker_->DataFile());
        handOver.kind = info.DeviceType;
        handOver.serial = Q(info.serial);
        handOver.decimalSeparator = Q(ini_->DecimalSeparator);
        handOver.autoSaveGraph = ini_->AutoSaveGraph;
        handOver.average = ini_->AverageGraph;
        // Averages are saved only when the graph averages as well.
        handOver.saveAverages = ini_->AverageGraph && ini_->SaveAverages;
        handOver.averageWindow = ini_->AvgWindow;
        // The averages file gets the next free "avg" name from the data store.
        if (handOver.saveAverages) handOver.averagesFile = Q(data_.NextFreeFileName("avg"));
        handOver.calibrationTab = ini_->BetaFeatures;
        handOver.modal = ini_->GraphStopsComm;
        // While the viewer is open the session waits for another logger; it
        // stays still altogether when the viewer is to hold it.
        if (ini_->GraphStopsComm) worker_->SetStop(true);
        // The session waits for a logger with another serial while the viewer is open.
        worker_->SetDevState(DeviceState::tWaitForChangeSerial);
        viewer_->ShowDownload(handOver);
        if (worker_) worker_->SetStop(false);
        ini_->SaveIni();
        return;
    }
    if (options_->ShowGraphAfterRead())
        info_->LogLine("The data viewer is not available in this build yet; the data file is " +
                       Q(worker_->DataFile()));
    // An incomplete read keeps its own message instead of the finished one, and either message is
    // held.
    info_->SetMainMessage(cut ? CutReadMessage(*read) : "Transfer of the data is finished !");
    HoldMessages(kMessageHold);
}

void MainWindow::HandleStateReport(DeviceState state, const std::string& text) {
    if (!worker_) return;
    // Any text that comes with the report is logged before the state is handled.
    if (!text.empty()) info_->LogLine(Q(text));
    StatusRow& row = info_->Row();
    using S = DeviceState;
    switch (state) {
        case S::tHeartBeat:
            AdvanceBeat();
            break;
        case S::tSSTError:
            info_->ShowWarning(true);
            info_->SetMainMessage("SST flash memory ERROR");
            break;
        case S::tSStFastError:
            info_->ShowWarning(true);
            info_->SetMainMessage("SST fast read flash memory ERROR");
            break;
        case S::tDeviceTimeOut:
            // "T" on the beat panel marks a timeout until the next beat replaces it.
            panels_[2]->setText("T");
            break;
        case S::tInit:
            info_->ShowWarning(true);
            info_->SetMainMessage("Connecting JRN adapter ...");
            break;
        case S::tStart:
            info_->EnableInfoLabels(false);
            row.Clear();
            break;
        case S::tWaitForChangeSerial:
            // The viewer closes only when the logger header holds a serial.
            if (!worker_->LoggerHeader().Serial.empty()) viewer_->Close();
            break;
        case S::tAdapterOK: {
            info_->ShowWarning(false);
            info_->SetMainMessage("Attach new device !");
            // An update installer leaves it; the adapter has started since.
            std::error_code ec;
            // The note is removed from the first folder where it exists, the current directory
            // first. A folder whose path is empty is skipped.
            for (const std::filesystem::path& folder :
                 {std::filesystem::current_path(ec), std::filesystem::path(ini_->ProgramFolder())})
                if (!folder.empty() && std::filesystem::exists(folder / kUpdateNote, ec)) {
                    std::filesystem::remove(folder / kUpdateNote, ec);
                    break;
                }
            break;
        }
        case S::tAdapterError: {
            info_->ShowWarning(true);
            info_->SetMainMessage("No JRN Adapter !");
            info_->HideModePictures();
            // The note is read from the program folder only. A "*" in its first line replaces the
            // main message.
            std::ifstream note(std::filesystem::path(ini_->ProgramFolder()) / kUpdateNote);
            std::string first;
            if (note && std::getline(note, first) && first.find('*') != std::string::npos)
                info_->SetMainMessage(
                    "Cannot start JRN adapter after restart\r\nYou can also "
                    "re-attach JRN and then restart vizmo");
            break;
        }
        case S::tCheckJrnFirmware: {
            const uint8_t hw = worker_->AdapterHW();
            const uint8_t fw = worker_->AdapterFw();
            adapterVersion_->setText(
                Q(Format("$%s.$%s ", IntToHex(uint64_t{hw}, 2), IntToHex(uint64_t{fw}, 2))));
            info_->SetMainMessage("Checking JRN adapter");
            // The program ends only when the hardware matches, the firmware is below the oldest
            // one supported, and the update check fails.
            if (hw == kAdapterHardware && fw < kOldestAdapterFirmware &&
                !updates_->CheckForUpdates(false)) {
                info_->ShowWarningPicture(SignPicture::Warning::RedTriangle);
                EndProgram(Q(Format("Cannot continue with JRN firmware < $%s",
                                    IntToHex(uint64_t{kOldestAdapterFirmware}, 2))));
            }
            break;
        }
        case S::tFirmwareJrnError:
            info_->HideModePictures();
            info_->ShowWarning(true);
            info_->SetMainMessage("Please flash JRN adapter");
            // If the user agrees, the adapter is flashed and the line it returns is logged.
            if (questions_->AskYesNo("Properties setup",
                                     "There is an issue with the JRN/USB device, please flash "
                                     "JRN firmware"))
                info_->LogLine(updates_->FlashAdapter());
            break;
        case S::tFirmwareJRNDoesntExists:
            info_->HideModePictures();
            info_->ShowWarning(true);
            info_->SetMainMessage("JRN firmware doesnt exist");
            break;
        case S::tSerial:
            HandleSerial();
            break;
        case S::t97StatusOK:
            nbiot_->ShowNbStatus(worker_->Info());
            break;
        case S::tReadEepromFull:
            nbiot_->FillDiagnostics(worker_->Info());
            break;
        case S::tNBCommand:
            nbiot_->ShowCommandAnswer(Q(text));
            break;
        case S::tKulisStart:
            utility_->LoggerArrived();
            break;
        case S::tJrn24Error:
            // The main message depends on whether an adapter firmware container can be found.
            info_->SetMainMessage(AdapterContainerFound() ? "JRN error"
                                                          : "fw/vizmo.tau doesn't exists");
            break;
        case S::tQLT96Error:
            CheckLoggerFirmwareReport();
            break;
        case S::tFlashJRNOK:
        case S::tFlashQltOK:
            firmwareMessage_->setText("Flash finished");
            // Only a logger flash ends the firmware tab's own flash.
            if (state == S::tFlashQltOK && firmwareTab_->Flashing())
                firmwareTab_->FlashEnded(Q(text));
            break;
        case S::tSetTimeOK:
            // Each status-row cell gets an index, a text and a code; 1 marks success, -1 an error,
            // and other codes are passed on as they are.
            row.SetCell(2, "Time set OK", 1);
            break;
        case S::tSetTimeError:
            row.SetCell(2, "Diff time", -1);
            break;
        case S::tGetTimeOK: {
            const DateTime t = worker_->DeviceTime();
            // ShowTimeDelta compares the device's time with the UTC time from ShowClocks, which
            // also refreshes the clocks. Its result becomes the cell's code.
            const int code = info_->ShowTimeDelta(t, ShowClocks());
            row.SetCell(0, Q(Format("Tm:%s", FormatDateTime("hh:nn:ss", t))), code);
            break;
        }
        case S::tTestTimeOK:
            row.SetCell(2, "Time is OK", 1);
            break;
        case S::tBigMessage:
            info_->SetMainMessage(Q(text));
            break;
        case S::tQLT9Type:
            row.SetCell(1, "Spec.FW", 3);
            break;
        case S::tCheckQLTFirmware:
            switch (worker_->CurrentFirmwareState()) {
                case FirmwareState::fwFileNotExists:
                    row.SetCell(1, "Miss file", -1);
                    break;
                case FirmwareState::fwActual:
                    row.SetCell(1, "Qlt fw OK", 1);
                    break;
                case FirmwareState::fwFlashedOK:
                    row.SetCell(1, "Flashed OK", 1);
                    break;
                case FirmwareState::fwFlashError:
                    row.SetCell(1, "Flash err", -1);
                    break;
                default:
                    break;
            }
            break;
        case S::tSkipQLTFirmware:
            row.SetCell(1, "Flash skipped", 1);
            break;
        case S::tQLTTooYoung:
            row.SetCell(1, "QLT unsupported", -1);
            info_->SetMainMessage("Read device in safe mode !");
            break;
        case S::tMeteo: {
            const Measurement info = worker_->Info();
            info_->ShowModeText(Q(info.Modes));
            info_->ShowModeRing(false);
            row.SetCell(3, Q(info.Modes), 1);
            info_->ShowModeIcon(info.Mode);
            // The mode is recorded so that a later ModeRefresh can tell whether setting a mode
            // changed it.
            prevMode_ = info.Mode;
            break;
        }
        case S::tSetMeteoOK:
            row.SetCell(4, Q("Set=" + ModeName(worker_->Settings().MeteoIndex)), 1);
            ModeRefresh();
            break;
        case S::tSetMeteoError:
            row.SetCell(4, "Set mode ER", -1);
            break;
        case S::tSetMeteoAlreadySet:
            row.SetCell(4, Q("Mod=" + ModeName(worker_->Settings().MeteoIndex)), 1);
            ModeRefresh();
            break;
        case S::tLedOn:
            info_->ShowLed(true);
            break;
        case S::tLedOff:
            info_->ShowLed(false);
            break;
        case S::tAllSet:
            progress_->setValue(0);
            break;
        case S::tOverFlowError:
            info_->LogLine("Data overflow ERROR");
            info_->LogLine("Please send the device to service for repair !!!");
            info_->ShowWarningPicture(SignPicture::Warning::RedTriangle);
            info_->SetMainMessage("Data overflow, service needed !");
            HoldMessages(kMessageHold);
            break;
        case S::tFlashZeroError:
            info_->LogLine("Flash memory ERROR");
            info_->LogLine("Please send the device to service for repair !!!");
            info_->ShowWarningPicture(SignPicture::Warning::DeadFlash);
            info_->SetMainMessage("Flash memory, service needed !");
            HoldMessages(kMessageHold);
            break;
        case S::tSuperBlockError:
            info_->LogLine("Superblock address wrong");
            info_->LogLine("Please send the device to service for repair !!!");
            info_->ShowWarningPicture(SignPicture::Warning::DeadBattery);
            info_->SetMainMessage(
                "Please try to upgrade JRN firmware... (Menu/Options/Check JRN Firmware)");
            HoldMessages(kMessageHold);
            break;
        case S::tVadlecError:
            info_->SetMainMessage("Read device in safe mode !");
            info_->LogLine("Too much capacitance, read in safe mode");
            info_->ShowWarningPicture(SignPicture::Warning::Recovery);
            HoldMessages(kMessageHold);
            break;
        case S::t1Err:
        case S::t2Err:
            // Dashes for the first two temperatures show only on soil kinds; t3Err shows dashes on
            // every kind.
            if (SoilKind(worker_->Info().DeviceType))
                info_->ShowTemperatureDashes(state == S::t1Err ? 1 : 2);
            break;
        case S::t3Err:
            info_->ShowTemperatureDashes(3);
            break;
        case S::tInfo:
            info_->ShowDeviceInfo(worker_->Info(), Now());
            break;
        case S::tInfoAD: {
            const Measurement info = worker_->Info();
            info_->ShowDeviceKind(info.DeviceType, info.ADVal, ini_->ShowMicro, ini_->FEAD);
            break;
        }
        case S::tStartReadData:
            info_->SetMainMessage("Press (Esc) to cancel reading !!!");
            info_->ShowReadAgain(false);
            // The viewer starts collecting with the configured averaging. The start time is kept
            // for the download's duration, and any earlier read outcome is cleared.
            viewer_->BeginDownload(ini_->AverageGraph, ini_->AvgWindow);
            downloadStart_ = std::chrono::steady_clock::now();
            readEnd_.reset();
            break;
        case S::tReadSameDevice:
            info_->SetMainMessage("You've already read this device !!!");
            info_->ShowReadAgain(true);
            break;
        case S::tReadOK:
            viewer_->EndDownload();
            // The read's outcome is kept for AfterDownload. Its complete flag decides the final
            // cell.
            readEnd_ = worker_->LastRead();
            // A read that stopped short saved what it read, but is no
            // finished one.
            if (readEnd_->complete)
                row.SetCell(5, "FIN", 1);
            else
                row.SetCell(5, "Incomplete", -1);
            break;
        case S::tFinal:
            info_->SetMainMessage("Dettach the device !!!");
            progress_->setValue(0);
            // A download of an NB-IoT logger has filled the trace table anew.
            nbiot_->RefreshTraces();
            // The progress bar and traces are reset first, and then the downloaded data is handed
            // over.
            AfterDownload();
            break;
        default:
            break;
    }
}

}  // namespace vizmo
