#include "app/window/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/WorkerSetup.h"
#include "app/window/InfoTab.h"
#include "app/window/StatusRow.h"
#include "base/DatePattern.h"
#include "base/NumberFormat.h"
#include "base/VersionInfo.h"
#include "protocol/MeasuringMode.h"

namespace vizmo {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kQueueSlots = 2000;
// One slice of draining: long enough to take a burst off the queues in few
// slices, short enough that painting and input get their turn between them.
constexpr auto kSliceBudget = 8ms;
constexpr std::size_t kBatch = 256;
// Closing waits this long for the worker's loop to end; painting goes on
// meanwhile.
constexpr auto kStopWait = 600ms;
// How long a message that ends a download or tells of a broken logger stays
// before the reports after it are shown. The worker runs on meanwhile; its
// reports wait in the queues.
constexpr auto kMessageHold = 5000ms;
// Progress, status texts and beats are shown at most this often: faster than
// anyone reads a status text, slow enough that a download's reports do not
// keep the window repainting.
constexpr auto kDisplayInterval = 40ms;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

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

bool SoilKind(LoggerKind kind) {
    return kind == LoggerKind::dVizmo3 || kind == LoggerKind::dVizmo4;
}

}  // namespace

MainWindow::MainWindow(MainWindowSetup setup, QWidget* parent)
    : QMainWindow(parent), setup_(std::move(setup)) {
    BuildWindow();

    const std::filesystem::path file =
        setup_.options.configFile ? *setup_.options.configFile : DefaultConfigFile();
    ini_ = setup_.environment ? std::make_unique<Configuration>(file, *setup_.environment)
                              : std::make_unique<Configuration>(file);
    for (const std::string& warning : ini_->LoadWarnings()) info_->LogLine(Q(warning));
    ApplyLinkOptions(*ini_, setup_.options);
    panels_[5]->setText(Q(AdapterLinkText(ini_->ComPort)));
    CreateWorker();

    // The worker starts once the window has had its first moment on screen.
    startTimer_ = new QTimer(this);
    startTimer_->setSingleShot(true);
    startTimer_->setInterval(int(setup_.startDelay.count()));
    connect(startTimer_, &QTimer::timeout, this, &MainWindow::StartSession);
    startTimer_->start();
    displayTimer_ = new QTimer(this);
    displayTimer_->setSingleShot(true);
    connect(displayTimer_, &QTimer::timeout, this, &MainWindow::ShowPending);

    // Esc and "k" reach the window before any of its controls.
    qApp->installEventFilter(this);
    ShowClocks();
}

MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    StopAndSave();
}

void MainWindow::BuildWindow() {
    // The caption names the program and its version as its version block has
    // them, major and minor only.
    const VersionInfo version;
    const std::string& fileVersion = version.FileVersion();
    const std::size_t dot = fileVersion.find('.');
    const std::size_t dot2 = fileVersion.find('.', dot == std::string::npos ? dot : dot + 1);
    const std::string major = fileVersion.substr(0, dot);
    const std::string minor =
        dot == std::string::npos
            ? std::string()
            : fileVersion.substr(dot + 1,
                                 dot2 == std::string::npos ? std::string::npos : dot2 - dot - 1);
    setWindowTitle(Q(Format("%s %s.%s", version.ProductName(), major, minor)));
    tabs_ = new QTabWidget;
    info_ = new InfoTab;
    infoPage_ = info_;
    tabs_->addTab(info_, "Info");
    optionsPage_ = Placeholder("The read, clock, mode and LED options will be set here.");
    tabs_->addTab(optionsPage_, "Options");
    firmwarePage_ = Placeholder("Adapter and logger firmware will be updated here.");
    tabs_->addTab(firmwarePage_, "Flash firmware");
    tabs_->addTab(Placeholder("The humidity test will run here."), "Utility");
    tabs_->addTab(Placeholder("The program's maker and its shortcuts will be listed here."),
                  "About");
    connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::OnTabChanged);
    connect(info_, &InfoTab::readAgainClicked, this, [this] {
        if (!worker_) return;
        // A status text from before the click must not cover its message.
        ShowPending();
        worker_->ForgetOldSerial();
        worker_->SetDevState(DeviceState::tHead);
        info_->SetMainMessage("Duplicity allowed");
        info_->ShowReadAgain(false);
    });

    progress_ = new QProgressBar;
    progress_->setObjectName("progress");
    progress_->setTextVisible(false);
    progress_->setValue(0);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(tabs_, 1);
    layout->addWidget(progress_);
    setCentralWidget(central);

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

void MainWindow::CreateWorker() {
    std::string error;
    link_ = ChooseDeviceLink(
        *ini_, MakeLinkRequest(setup_.options),
        [this](const std::string& note) {
            // The link factory may note from the worker's thread.
            QMetaObject::invokeMethod(
                this, [this, text = Q(note)] { info_->LogLine(text); }, Qt::QueuedConnection);
        },
        error);
    if (!link_) {
        info_->LogLine(Q(error));
        info_->SetMainMessage(Q(error));
        return;
    }

    std::string note;
    const std::filesystem::path folder = DataFolder(*ini_, note);
    if (!note.empty()) info_->LogLine(Q(note));
    ConfigureDataStore(data_, *ini_, folder);

    reports_ = std::make_shared<BoundedQueue<WorkerReport>>(kQueueSlots);
    records_ = std::make_shared<BoundedQueue<Measurement>>(kQueueSlots);
    reports_->SetNotify([this] { WakeDrain(); });
    records_->SetNotify([this] { WakeDrain(); });
    worker_ = std::make_unique<Worker>(data_, link_->factory);
    worker_->SetComPort(link_->comPort);
    worker_->SetReportQueue(reports_);
    worker_->SetMeasurementQueue(records_);
    worker_->SetSettings(MakeWorkerSettings(*ini_, folder));
    worker_->SetOnError([this](const std::string& message) {
        QMetaObject::invokeMethod(
            this, [this, text = Q(message)] { info_->LogLine(text); }, Qt::QueuedConnection);
    });
    if (setup_.prepareWorker) setup_.prepareWorker(*worker_);
}

void MainWindow::StartSession() {
    startTimer_->stop();
    // The kind of logger the configuration remembers is shown until one
    // answers.
    static constexpr LoggerKind kRemembered[] = {LoggerKind::dVizmo4, LoggerKind::dVizmo3,
                                                 LoggerKind::dAD, LoggerKind::dTempOnly};
    const int remembered = ini_->LoggerKindSetting;
    info_->ShowDeviceKind(
        remembered >= 1 && remembered <= 3 ? kRemembered[remembered] : LoggerKind::dVizmo4, 0,
        ini_->ShowMicro, ini_->FEAD);
    if (!worker_) return;
    info_->SetMainMessage("Connect the adapter !!!");
    worker_->Start();
}

void MainWindow::OnTabChanged(int index) {
    if (!worker_) return;
    QWidget* page = tabs_->widget(index);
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
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                startTimer_->stop();
                if (worker_) worker_->RestartLoop();
                return true;
            }
            if (key->text() == "k" && worker_) worker_->SetTerminateNip(true);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    startTimer_->stop();
    info_->LogLine("Closing");
    StopAndSave();
    event->accept();
}

void MainWindow::StopAndSave() {
    if (saved_) return;
    saved_ = true;
    startTimer_->stop();
    if (worker_) {
        worker_->SetLoopType(LoopType::ltFin);
        worker_->SetDevState(DeviceState::tTerminated);
        worker_->Terminate();
        // A bounded wait that keeps painting: a frozen window while the
        // adapter gives up its last command would look like a hang.
        QElapsedTimer waited;
        waited.start();
        while (!worker_->WaitForEnd(10ms) && waited.elapsed() < kStopWait.count())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // The kind of logger seen last is the one the next start shows.
        const LoggerKind kind = worker_->Info().DeviceType;
        if (SoilKind(kind) || kind == LoggerKind::dVadlec || kind == LoggerKind::dUnknown)
            ini_->LoggerKindSetting = 1;
        else if (kind == LoggerKind::dTempOnly)
            ini_->LoggerKindSetting = 3;
        else if (kind == LoggerKind::dAD)
            ini_->LoggerKindSetting = 2;
        // The worker joins its thread before the queues lose their hooks,
        // so nothing posts to a window on its way out.
        worker_.reset();
        reports_->SetNotify(nullptr);
        records_->SetNotify(nullptr);
        reports_->Close();
        records_->Close();
    }
    ini_->SaveIni();
}

WorkerView MainWindow::DeviceView() const {
    return worker_ ? worker_->View() : WorkerView{};
}

QString MainWindow::PanelText(int panel) const {
    return panels_.at(std::size_t(panel))->text();
}

// ---- The worker's reports -----------------------------------------------------------

void MainWindow::WakeDrain() {
    if (drainAsked_.exchange(true)) return;
    QMetaObject::invokeMethod(this, &MainWindow::DrainSlice, Qt::QueuedConnection);
}

void MainWindow::DrainSlice() {
    drainAsked_ = false;
    if (!worker_ || holding_) return;
    const auto takeRecords = [this](std::size_t most) {
        // Display copies: the worker has already given each record to the
        // data store.
        return records_->Drain([this](BoundedQueue<Measurement>::Message&&) { ++measurements_; },
                               most);
    };
    const auto until = std::chrono::steady_clock::now() + kSliceBudget;
    bool took = true;
    while (took && !holding_ && std::chrono::steady_clock::now() < until) {
        const std::size_t records = takeRecords(kBatch);
        std::optional<BoundedQueue<WorkerReport>::Message> m = reports_->TryTake();
        if (m) {
            // Records the worker posted before a state report come first.
            if (m->value.typ == WorkerReportKind::tLog) takeRecords(SIZE_MAX);
            HandleReport(m->value);
            // A report may have closed the window.
            if (!worker_) return;
        }
        took = records > 0 || m.has_value();
    }
    if (!holding_ && (reports_->size() > 0 || records_->size() > 0)) WakeDrain();
}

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
            if (report.pos < 0) {
                // A new maximum: the values kept before it belong to the old one.
                ShowPending();
                SetProgress(report.pos);
            } else {
                pending_.progress = report.pos;
                ShowSoon();
            }
            break;
        case WorkerReportKind::tStatBar:
            if (report.pos < 0 || report.pos >= int(pending_.panels.size())) break;
            pending_.panels[std::size_t(report.pos)] = Q(report.msg);
            ShowSoon();
            break;
        case WorkerReportKind::tBeat:
            ++pending_.beats;
            ShowSoon();
            break;
        case WorkerReportKind::tLog:
            ShowPending();
            HandleStateReport(report.devState, report.msg);
            break;
    }
}

void MainWindow::ShowSoon() {
    if (displayTimer_->isActive()) return;
    const auto since = std::chrono::steady_clock::now() - lastShown_;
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
    PendingDisplay shown = std::exchange(pending_, PendingDisplay{});
    if (shown.progress) SetProgress(*shown.progress);
    for (std::size_t panel = 0; panel < shown.panels.size(); ++panel)
        if (shown.panels[panel]) SetStatusText(int(panel), *shown.panels[panel]);
    // Only the last sign is seen; the ones before it only move the count on.
    if (shown.beats > 0) {
        beatPos_ = (beatPos_ - 1 + shown.beats - 1) % 4 + 1;
        AdvanceBeat();
    }
}

void MainWindow::SetProgress(int value) {
    if (value >= 0) {
        progress_->setValue(std::min(value, progress_->maximum()));
    } else {
        progress_->setValue(0);
        progress_->setMaximum(-value);
    }
}

void MainWindow::SetStatusText(int panel, const QString& text) {
    if (panel < 0 || panel >= int(panels_.size())) return;
    panels_[std::size_t(panel)]->setText(text);
    if (panel == 0) info_->SetMainMessage(text);
}

void MainWindow::AdvanceBeat() {
    static const char* const kSigns[] = {"\\", "|", "/", "--"};
    panels_[2]->setText(kSigns[(beatPos_ - 1) % 4]);
    beatPos_ = beatPos_ % 4 + 1;
}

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
    prevMode_ = info.Mode;
}

void MainWindow::HandleStateReport(DeviceState state, const std::string& text) {
    if (!worker_) return;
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
        case S::tAdapterOK:
            info_->ShowWarning(false);
            info_->SetMainMessage("Attach new device !");
            break;
        case S::tAdapterError:
            info_->ShowWarning(true);
            info_->SetMainMessage("No JRN Adapter !");
            break;
        case S::tCheckJrnFirmware:
            info_->SetMainMessage("Checking JRN adapter");
            break;
        case S::tFirmwareJrnError:
            info_->ShowWarning(true);
            info_->SetMainMessage("Please flash JRN adapter");
            break;
        case S::tFirmwareJRNDoesntExists:
            info_->ShowWarning(true);
            info_->SetMainMessage("JRN firmware doesnt exist");
            break;
        case S::tSerial:
            info_->EnableInfoLabels(true);
            break;
        case S::tSetTimeOK:
            row.SetCell(2, "Time set OK", 1);
            break;
        case S::tSetTimeError:
            row.SetCell(2, "Diff time", -1);
            break;
        case S::tGetTimeOK: {
            const DateTime t = worker_->DeviceTime();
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
            row.SetCell(3, Q(info.Modes), 1);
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
            info_->SetMainMessage("Data overflow, service needed !");
            HoldMessages(kMessageHold);
            break;
        case S::tFlashZeroError:
            info_->LogLine("Flash memory ERROR");
            info_->LogLine("Please send the device to service for repair !!!");
            info_->SetMainMessage("Flash memory, service needed !");
            HoldMessages(kMessageHold);
            break;
        case S::tSuperBlockError:
            info_->LogLine("Superblock address wrong");
            info_->LogLine("Please send the device to service for repair !!!");
            info_->SetMainMessage(
                "Please try to upgrade JRN firmware... (Menu/Options/Check JRN Firmware)");
            HoldMessages(kMessageHold);
            break;
        case S::tVadlecError:
            info_->SetMainMessage("Read device in safe mode !");
            info_->LogLine("Too much capacitance, read in safe mode");
            HoldMessages(kMessageHold);
            break;
        case S::t1Err:
        case S::t2Err:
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
            break;
        case S::tReadSameDevice:
            info_->SetMainMessage("You've already read this device !!!");
            info_->ShowReadAgain(true);
            break;
        case S::tReadOK:
            row.SetCell(5, "FIN", 1);
            break;
        case S::tFinal: {
            info_->SetMainMessage("Dettach the device !!!");
            progress_->setValue(0);
            const Measurement info = worker_->Info();
            // With "Show graph after download" the viewer takes over here
            // (still to come); otherwise the note stays a while.
            if (info.iCount > 1 && worker_->CurrentLoopType() == LoopType::ltLoop &&
                !ini_->ShowGraphAfterRead) {
                info_->SetMainMessage("Transfer of the data is finished !");
                HoldMessages(kMessageHold);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace vizmo
