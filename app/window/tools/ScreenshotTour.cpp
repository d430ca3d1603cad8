// Takes the README's pictures: the real windows on the in-process simulator,
// driven to each state as a user would get there, photographed from the X
// screen they are shown on (tools/screenshots.sh runs this under Xvfb).
//
//   vizmo_screenshot_tour OUTPUT_FOLDER [PICTURE...]
//
// PICTURE names one picture without ".png" (vizmo-info-tab, ...) to take
// only those, and only the stages they need. The program folder is
// VIZMO_HOME, which the script points at a folder of its own.
//
// The tour is a list of steps run from a timer rather than a sequence of
// waits: a download hands its data to the "Log view" modally, and a timer
// keeps firing inside that dialog's own event loop where a waiting function
// further down the stack would not.

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window/InfoTab.h"
#include "app/window/LogView.h"
#include "app/window/LogViewCalibration.h"
#include "app/window/MainWindow.h"
#include "app/window/NbIotTab.h"
#include "app/window/StatusRow.h"
#include "app/window/UtilityTab.h"
#include "base/Paths.h"
#include "link/FirmwareContainer.h"
#include "sim/Bus.h"
#include "sim/MemoryTruth.h"
#include "viewer/DataFileList.h"

namespace vizmo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The pictures' sizes: the main window as the README has always shown it,
// the "Log view" a little taller for its chart. The screen is just big
// enough for the largest (tools/screenshots.sh).
constexpr QSize kMainWindowSize{1000, 680};
constexpr QSize kLogViewSize{1000, 700};
// The Calibration tab's table is wider than the chart needs: all its
// columns, the volumes last, beside the soil controls.
constexpr QSize kCalibrationSize{1100, 700};
// From a state being reached to the picture: layouts settle, the chart
// replots, the backing store reaches the X server.
constexpr auto kSettle = 800ms;

void Say(const QString& text) {
    std::fprintf(stderr, "screenshot tour: %s\n", text.toLocal8Bit().constData());
}

// The user's answers: a question is answered No (the window then goes on
// as it is), a note is printed, a file is picked from those the tour lined
// up. No real dialog ever opens.
class TourQuestions final : public UserQuestions {
  public:
    bool AskYesNo(const QString& title, const QString& text) override {
        Say("answered No to \"" + title + ": " + text + "\"");
        return false;
    }
    void Tell(const QString& text) override { Say("told \"" + text + "\""); }
    bool AskOkCancel(const QString& title, const QString& text) override {
        Say("answered Cancel to \"" + title + ": " + text + "\"");
        return false;
    }
    bool RunDialog(QDialog&) override {
        Say("cancelled a dialog");
        return false;
    }
    QString ChooseFolder(const QString&) override { return {}; }
    void Announce(const QString& title, const QString& text) override {
        Say("announced \"" + title + ": " + text + "\"");
    }
    QString ChooseSaveFile(const QString&, const QString&, const QString&, const QString&,
                           bool) override {
        return {};
    }
    QString ChooseFile(const QString&) override {
        if (files.empty()) return {};
        const QString file = files.front();
        files.pop_front();
        return file;
    }

    std::deque<QString> files;
};

void WriteText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// A logger firmware file: its header line and a little code, which is all
// the simulated logger's boot loader looks at.
std::string LoggerFirmware(const std::string& header) {
    return header +
           "\r\n:100000000C9434000C9446000C9446000C944600A4\r\n:0400100000C9446091\r\n"
           ":00000001FF\r\n";
}

// The pass phrase the tour's adapter firmware is locked with; its
// configurations name it, as a user's names the real one.
constexpr const char* kPassPhrase = "screenshot tour";

// An adapter firmware container holding what the simulated adapter runs
// (hardware $D1, firmware $25): the window then names it instead of
// saying the file is missing.
std::string AdapterContainer() {
    constexpr uint8_t kHardware = 0xD1, kFirmware = 0x25;
    std::string payload = EncodeRecord(kHardware, kFirmware, 0x0000, 0x0000);
    for (uint16_t address : {0x0102, 0x0104, 0x0106})
        payload += EncodeRecord(kHardware, kFirmware, address, uint16_t(0x1200 + kFirmware));
    const std::vector<uint8_t> plain(payload.begin(), payload.end());
    const auto file =
        EncryptContainer({1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}, plain, kPassPhrase);
    return std::string(file.begin(), file.end());
}

int SimulatedLoggerMinor() {
    int minor = -1;
    sim::TheBus().WithAdapter(0, [&](sim::Adapter& a) {
        if (a.GetLogger()) minor = a.GetLogger()->Config().fwMinor;
    });
    return minor;
}

struct Step {
    QString name;                   // what is awaited, for the message when it is not
    std::function<void()> action;   // run once when the step begins
    std::function<bool()> reached;  // polled until it holds
    std::chrono::seconds limit{30};
    QString picture;                   // taken when reached; none when empty
    std::function<QWidget*()> window;  // the window the picture frames
};

class Tour : public QObject {
  public:
    Tour(QString output, QSet<QString> only) : output_(std::move(output)), only_(std::move(only)) {
        home_ = ProgramFolder();
        dataFolder_ = home_ / "field-data";
        PlanSteps();
        connect(&ticker_, &QTimer::timeout, this, &Tour::Tick);
        ticker_.setInterval(50);
    }

    void Start() {
        clock_.start();
        ticker_.start();
    }
    // Failed, or ended before its last step.
    bool Failed() const { return failed_ || next_ < steps_.size(); }

  private:
    bool Wanted(const QString& picture) const { return only_.isEmpty() || only_.contains(picture); }

    void Add(QString name, std::function<void()> action, std::function<bool()> reached,
             std::chrono::seconds limit, QString picture = {},
             std::function<QWidget*()> window = {}) {
        steps_.push_back({std::move(name), std::move(action), std::move(reached), limit,
                          std::move(picture), std::move(window)});
    }

    // A main window on a simulated scenario, with a configuration of its own
    // in the program folder. `realViewer` lets a download open the "Log
    // view" as the program does.
    void OpenMain(const std::string& scenario, const std::string& config, bool realViewer) {
        sim::TheBus().Reset();
        const fs::path configFile = home_ / ("tour-" + scenario + ".ini");
        WriteText(configFile,
                  "[OPTIONS]\r\nFWPASSPHRASE=" + std::string(kPassPhrase) + "\r\n" + config);
        GlobalOptions options;
        options.simulate = scenario;
        options.configFile = configFile;
        MainWindowSetup setup;
        setup.options = std::move(options);
        // The worker's pauses only pace its loops; cut down, a session is
        // over in a moment instead of a few seconds.
        setup.prepareWorker = [](Worker& w) {
            WorkerPacing p;
            p.waitForAdapter = p.identityRetry = p.singleIdentityRetry = 2ms;
            p.valuesSettle = p.clockMismatch = p.sessionEnd = p.escapeEnd = 1ms;
            p.serialPoll = p.nbDatesError = p.afterException = 2ms;
            p.idlePass = 2ms;
            w.SetPacing(p);
        };
        setup.startDelay = 100ms;
        setup.questions = questions_;
        setup.viewer = realViewer ? nullptr : NoViewer();
        setup.useUpdateServer = true;
        main_ = std::make_unique<MainWindow>(std::move(setup));
        main_->resize(kMainWindowSize);
        main_->move(0, 0);
        main_->show();
    }

    // Closed the way the user closes it (the worker stops, the configuration
    // is saved), then gone before the next window opens on the simulator.
    void AddCloseMain(const QString& what) {
        Add(
            "the " + what + " window closed",
            [this] {
                if (main_) main_->close();
            },
            [this] {
                // Not from inside a dialog's event loop the window started.
                if (QThread::currentThread()->loopLevel() > 1) return false;
                main_.reset();
                sim::TheBus().Reset();
                return true;
            },
            30s);
    }

    bool SessionFinished() const {
        return main_ && main_->Info().Row().Text(5) == "FIN" &&
               main_->Info().MainMessage() == "Transfer of the data is finished !";
    }

    // A download of a scenario's default memory into the shared data folder,
    // for the file viewer's list.
    void AddDownload(const std::string& scenario) {
        Add(
            QString::fromStdString("the " + scenario + " download finished"),
            [this, scenario] {
                OpenMain(scenario, "SAVEFOLDER=field-data\r\nShowGraphAfterRead=0\r\n", false);
            },
            [this] { return SessionFinished(); }, 60s);
        AddCloseMain(QString::fromStdString(scenario));
    }

    void PlanSteps() {
        auto mainWindow = [this]() -> QWidget* { return main_.get(); };

        // The firmware the program holds: what the simulated loggers run, so
        // the start-up check finds it and nothing is flashed unasked.
        WriteText(home_ / "fw" / "QLT.txt", LoggerFirmware("TUPO*54.02.51;field release"));
        WriteText(home_ / "fw" / "QLT3.txt", LoggerFirmware("TUPO*54.02.47;field release"));
        WriteText(home_ / "fw" / "vizmo.tau", AdapterContainer());

        // First: after the Info, Options and Utility tabs' window the flash
        // started over and over without ending (seen twice in three whole
        // tours); on a fresh simulator it ends at once.
        if (Wanted("vizmo-flash-firmware-tab")) AddFlashSteps(mainWindow);

        const bool mainTabs = Wanted("vizmo-info-tab") || Wanted("vizmo-options-tab") ||
                              Wanted("vizmo-utility-tab") || Wanted("vizmo-file-viewer");
        if (mainTabs) {
            Add(
                "the soil4 download finished on the Info tab",
                [this] {
                    OpenMain("soil4", "SAVEFOLDER=field-data\r\nShowGraphAfterRead=0\r\n", false);
                },
                [this] { return SessionFinished(); }, 60s,
                Wanted("vizmo-info-tab") ? "vizmo-info-tab" : "", mainWindow);
            if (Wanted("vizmo-options-tab"))
                Add(
                    "the Options tab shown", [this] { main_->ShowTab("Options"); },
                    [this] { return main_->CurrentTab() == "Options"; }, 10s, "vizmo-options-tab",
                    mainWindow);
            if (Wanted("vizmo-utility-tab")) AddUtilitySteps(mainWindow);
            AddCloseMain("soil4");
        }

        if (Wanted("vizmo-nbiot-tab") || Wanted("vizmo-file-viewer")) {
            Add(
                "the nbiot download finished",
                [this] {
                    // Beside the file viewer's folder, whose list then fits
                    // the panel.
                    OpenMain("nbiot", "SAVEFOLDER=nbiot-data\r\nShowGraphAfterRead=0\r\n", false);
                },
                [this] { return SessionFinished(); }, 60s);
            if (Wanted("vizmo-nbiot-tab"))
                Add(
                    "the NBIOT tab filled", [this] { main_->ShowTab("NBIOT"); },
                    [this] {
                        return main_->CurrentTab() == "NBIOT" &&
                               main_->NbIot().DiagnosticList()->topLevelItemCount() > 0;
                    },
                    10s, "vizmo-nbiot-tab", mainWindow);
            AddCloseMain("nbiot");
        }

        if (Wanted("vizmo-log-view") || Wanted("vizmo-calibration-tab")) AddFullDownloadSteps();

        if (Wanted("vizmo-file-viewer")) {
            for (const char* scenario : {"soil3", "temp-only", "dendrometer"})
                AddDownload(scenario);
            AddFileViewerSteps();
        }
    }

    void AddUtilitySteps(const std::function<QWidget*()>& mainWindow) {
        // The graph runs from the moment the tab is shown and through the
        // logger's first answer; the user picks a minute's width, then lets
        // it run a while.
        Add(
            "the Utility tab's graph running", [this] { main_->ShowTab("Utility"); },
            [this] { return main_->Utility().LiveGraphRunning(); }, 20s);
        Add(
            "the Utility tab's graph running for 20 s",
            [this] {
                UtilityTab& tab = main_->Utility();
                QComboBox* widths = tab.WidthList();
                widths->setFocus();
                while (widths->currentText() != "60" &&
                       widths->currentIndex() + 1 < widths->count())
                    QTest::keyClick(widths, Qt::Key_Down);
                graphStart_ = tab.ElapsedSeconds();
            },
            [this] {
                const UtilityTab& tab = main_->Utility();
                return tab.LiveGraphRunning() && tab.ElapsedSeconds() - graphStart_ >= 20;
            },
            40s, "vizmo-utility-tab", mainWindow);
    }

    void AddFlashSteps(const std::function<QWidget*()>& mainWindow) {
        const fs::path file = home_ / "fw" / "QLT-2.60.txt";
        WriteText(file, LoggerFirmware("TUPO*54.02.60;spring release"));
        Add(
            "the soil4 logger found with the Flash firmware tab offered",
            [this] {
                OpenMain("soil4", "TabFirmware=1\r\nFlashFirmware=1\r\nREADDATA=0\r\n", false);
            },
            [this] {
                return main_->TabShown("Flash firmware") && SimulatedLoggerMinor() == 51 &&
                       !main_->DeviceView().info.serial.empty();
            },
            30s);
        Add(
            "the logger flashed from the Flash firmware tab",
            [this, file] {
                questions_->files = {QString::fromStdString(file.string())};
                main_->ShowTab("Flash firmware");
                Click(*main_, "browseFirmware");
                Click(*main_, "flashQltFile");
                flashAsked_.start();
            },
            [this] {
                const auto* log = main_->findChild<QTextEdit*>("flashLog");
                if (!log) return false;
                // The flash waits for the option loop, which the tab asks
                // the worker for. Once, in a whole tour, the flash never
                // started while the session loop kept going round with
                // reading switched off, as if that request had been lost;
                // leaving the tab and coming back asks again.
                if (log->toPlainText().isEmpty() && flashAsked_.elapsed() > 5000) {
                    Say("the flash has not started after 5 s: the Flash firmware tab shown again");
                    main_->ShowTab("Info");
                    main_->ShowTab("Flash firmware");
                    flashAsked_.start();
                }
                return SimulatedLoggerMinor() == 60 &&
                       log->toPlainText().contains("Flashing went OK");
            },
            60s, "vizmo-flash-firmware-tab", mainWindow);
        AddCloseMain("flashing");
    }

    void AddFullDownloadSteps() {
        auto logView = [this]() -> QWidget* { return view_.data(); };
        // As the program runs by default: the "Log view" opens by itself on
        // the download, modally, into the program folder's DATA folder. The
        // download takes a minute and a half: the link polls in millisecond
        // steps and the simulated adapter keeps each answer back for its
        // latency. Without that latency it is over in seconds, but then the
        // window falls behind the worker's display queue, which drops copies,
        // and the picture would not show the whole download.
        Add(
            "the full memory downloaded and shown in the Log view",
            [this] {
                OpenMain("soil4-big", "", true);
                sim::TheBus().WithAdapter(0, [this](sim::Adapter& a) {
                    if (a.GetLogger())
                        expectedRecords_ = static_cast<int>(
                            sim::ExpectedRecords(a.GetLogger()->MemorySetup(), 0, {}).size());
                });
                downloadClock_.start();
            },
            [this] {
                if (!view_) view_ = main_->findChild<LogView*>();
                if (!view_ || !view_->isVisible() || view_->Loading()) return false;
                if (!placed_) {
                    Say(QString("the download of %1 records took %2 s")
                            .arg(view_->Table()->model()->rowCount())
                            .arg(downloadClock_.elapsed() / 1000));
                    // A dialog comes up centred on its owner; the picture
                    // wants it at the screen's corner.
                    view_->resize(kLogViewSize);
                    view_->move(0, 0);
                    placed_ = true;
                }
                // The window shows what it took off the worker's display
                // queue, which drops copies when the window falls behind;
                // the picture must show the whole download.
                const int shown = view_->Table()->model()->rowCount();
                if (shown != expectedRecords_) {
                    Say(QString("the Log view shows %1 of the %2 records downloaded")
                            .arg(shown)
                            .arg(expectedRecords_));
                    failed_ = true;
                    QCoreApplication::exit(1);
                    return false;
                }
                return true;
            },
            std::chrono::seconds(300), Wanted("vizmo-log-view") ? "vizmo-log-view" : "", logView);
        if (Wanted("vizmo-calibration-tab")) {
            Add(
                "the Calibration tab calibrated for 'Loam'",
                [this] {
                    calibrated_ = false;
                    view_->resize(kCalibrationSize);
                    view_->Tabs()->setCurrentIndex(1);
                    QComboBox* soils = view_->Calibration()->SoilSelector();
                    soils->setCurrentIndex(soils->findText("'Loam'"));
                    connect(view_->Calibration(), &CalibrationPanel::recalculated, this,
                            [this](bool applied) { calibrated_ = applied; });
                    QTest::mouseClick(view_->Calibration()->CalibrateButton(), Qt::LeftButton);
                },
                [this] {
                    if (!calibrated_) return false;
                    // The volumes are the table's last column, shown in full
                    // at this width. (Scrolling the table there instead left
                    // the key column's cells blank in the picture.)
                    QTableView* table = view_->Table();
                    const QAbstractItemModel* model = table->model();
                    for (int column = 0; column < model->columnCount(); ++column) {
                        if (!model->headerData(column, Qt::Horizontal).toString().startsWith("vol"))
                            continue;
                        if (table->isColumnHidden(column)) return false;
                        return true;
                    }
                    return false;
                },
                120s, "vizmo-calibration-tab", logView);
        }
        Add(
            "the Log view closed",
            [this] {
                if (view_) view_->done(QDialog::Rejected);
            },
            [this] { return !view_ || !view_->isVisible(); }, 10s);
        AddCloseMain("full download");
    }

    void AddFileViewerSteps() {
        auto logView = [this]() -> QWidget* { return folderView_.get(); };
        // As `vizmo --view FOLDER` opens it, on the data files the tour's
        // downloads wrote; the fourth-generation soil logger's file clicked.
        Add(
            "the data folder listed in the file viewer",
            [this] {
                folderView_ = std::make_unique<LogView>();
                folderView_->SetQuestions(questions_);
                folderView_->SetDataFolder(QString::fromStdString(dataFolder_.string()));
                folderView_->resize(kLogViewSize);
                folderView_->move(0, 0);
                folderView_->show();
            },
            [this] {
                return !folderView_->Listing() && folderView_->FileList()->model()->rowCount() >= 4;
            },
            30s);
        Add(
            "the soil4 file loaded in the file viewer",
            [this] {
                QTableView* list = folderView_->FileList();
                const QAbstractItemModel* files = list->model();
                const int column = static_cast<int>(FileColumn::filename);
                for (int row = 0; row < files->rowCount(); ++row) {
                    const QModelIndex index = files->index(row, column);
                    if (!index.data().toString().startsWith("data_94123456_")) continue;
                    connect(folderView_.get(), &LogView::fileLoaded, this,
                            [this](bool ok) { folderLoaded_ = ok; });
                    list->scrollTo(index);
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                      list->visualRect(index).center());
                    return;
                }
            },
            [this] { return folderLoaded_; }, 30s, "vizmo-file-viewer", logView);
        Add(
            "the file viewer closed", [this] { folderView_->close(); },
            [this] {
                folderView_.reset();
                return true;
            },
            10s);
    }

    static void Click(QWidget& window, const char* name) {
        auto* button = window.findChild<QPushButton*>(name);
        if (!button) {
            Say(QString("no button %1").arg(name));
            return;
        }
        button->click();
    }

    void Tick() {
        if (busy_) return;
        busy_ = true;
        Advance();
        busy_ = false;
    }

    void Advance() {
        if (next_ >= steps_.size()) {
            ticker_.stop();
            Say(QString("done in %1 s").arg(clock_.elapsed() / 1000));
            QCoreApplication::exit(0);
            return;
        }
        Step& step = steps_[next_];
        if (!begun_) {
            begun_ = true;
            reachedAt_.reset();
            stepClock_.start();
            if (step.action) step.action();
            return;
        }
        if (!reachedAt_) {
            if (step.reached()) {
                reachedAt_ = stepClock_.elapsed();
            } else if (stepClock_.elapsed() > std::chrono::milliseconds(step.limit).count()) {
                Fail(step);
                return;
            }
            return;
        }
        if (!step.picture.isEmpty()) {
            if (stepClock_.elapsed() - *reachedAt_ < std::chrono::milliseconds(kSettle).count())
                return;
            if (!TakePicture(step)) return;
        }
        ++next_;
        begun_ = false;
    }

    bool TakePicture(const Step& step) {
        QWidget* window = step.window ? step.window() : nullptr;
        if (!window || !window->isVisible()) {
            failed_ = true;
            Say("the window of " + step.picture + " is not shown");
            QCoreApplication::exit(1);
            return false;
        }
        const QRect frame = window->frameGeometry();
        // A window grown past the screen (a control asking for more room)
        // would be cut off in the picture.
        const QRect screen = window->screen()->geometry();
        if (!screen.contains(frame)) {
            failed_ = true;
            Say(QString("%1: the window (%2x%3 at %4,%5) does not fit the %6x%7 screen")
                    .arg(step.picture)
                    .arg(frame.width())
                    .arg(frame.height())
                    .arg(frame.x())
                    .arg(frame.y())
                    .arg(screen.width())
                    .arg(screen.height()));
            QCoreApplication::exit(1);
            return false;
        }
        const QString file = QDir(output_).filePath(step.picture + ".png");
        const QString crop = QString("%1x%2+%3+%4")
                                 .arg(frame.width())
                                 .arg(frame.height())
                                 .arg(frame.x())
                                 .arg(frame.y());
        const int rc =
            QProcess::execute("import", {"-window", "root", "-crop", crop, "+repage", file});
        if (rc != 0) {
            failed_ = true;
            Say(QString("import could not take %1 (exit code %2)").arg(file).arg(rc));
            QCoreApplication::exit(1);
            return false;
        }
        Say(QString("%1 (%2x%3) after %4 s")
                .arg(file)
                .arg(frame.width())
                .arg(frame.height())
                .arg(clock_.elapsed() / 1000));
        return true;
    }

    void Fail(const Step& step) {
        ticker_.stop();
        failed_ = true;
        Say(QString("%1: not reached within %2 s").arg(step.name).arg(step.limit.count()));
        if (main_) {
            Say("main message: " + main_->Info().MainMessage());
            Say(QString("current tab: %1; simulated logger firmware 2.%2")
                    .arg(main_->CurrentTab())
                    .arg(SimulatedLoggerMinor()));
            if (const auto* log = main_->findChild<QTextEdit*>("flashLog");
                log && !log->toPlainText().isEmpty()) {
                const QStringList lines = log->toPlainText().split('\n', Qt::SkipEmptyParts);
                Say(QString("flash log (%1 lines), first and last lines:\n").arg(lines.size()) +
                    lines.mid(0, 10).join('\n') + "\n...\n" +
                    lines.mid(std::max<qsizetype>(0, lines.size() - 10)).join('\n'));
            }
            // The end of the memo: a loop that goes round says the same
            // line thousands of times.
            const QStringList memo = main_->Info().Memo().split('\n', Qt::SkipEmptyParts);
            Say("memo, last lines:\n" +
                memo.mid(std::max<qsizetype>(0, memo.size() - 20)).join('\n'));
        }
        QCoreApplication::exit(1);
    }

    QString output_;
    QSet<QString> only_;
    fs::path home_;
    fs::path dataFolder_;
    std::shared_ptr<TourQuestions> questions_ = std::make_shared<TourQuestions>();
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    bool begun_ = false;
    bool busy_ = false;
    bool failed_ = false;
    std::optional<qint64> reachedAt_;
    QElapsedTimer clock_, stepClock_, downloadClock_, flashAsked_;
    QTimer ticker_;

    std::unique_ptr<MainWindow> main_;
    QPointer<LogView> view_;
    bool placed_ = false;
    int expectedRecords_ = -1;
    bool calibrated_ = false;
    double graphStart_ = 0;
    std::unique_ptr<LogView> folderView_;
    bool folderLoaded_ = false;
};

}  // namespace
}  // namespace vizmo

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Windows close and open all through the tour; the tour says when it ends.
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: vizmo_screenshot_tour OUTPUT_FOLDER [PICTURE...]\n");
        return 2;
    }
    // The tour writes configurations, firmware files and downloads into the
    // program folder: never a user's own.
    if (qEnvironmentVariableIsEmpty("VIZMO_HOME")) {
        std::fprintf(stderr, "vizmo_screenshot_tour: set VIZMO_HOME to a folder of its own\n");
        return 2;
    }
    const QStringList pictures = {"vizmo-info-tab",           "vizmo-log-view",
                                  "vizmo-calibration-tab",    "vizmo-file-viewer",
                                  "vizmo-flash-firmware-tab", "vizmo-options-tab",
                                  "vizmo-nbiot-tab",          "vizmo-utility-tab"};
    QSet<QString> only;
    for (int i = 2; i < args.size(); ++i) {
        if (!pictures.contains(args[i])) {
            std::fprintf(stderr, "vizmo_screenshot_tour: no picture %s (%s)\n",
                         args[i].toLocal8Bit().constData(),
                         pictures.join(", ").toLocal8Bit().constData());
            return 2;
        }
        only.insert(args[i]);
    }
    vizmo::Tour tour(args[1], only);
    tour.Start();
    const int rc = app.exec();
    return tour.Failed() ? 1 : rc;
}
