// The Log view's Calibration tab, statistics and saving, driven through the
// window's own controls: small data files written by the test, the main
// window's hand-over as a download makes it, and a download from the
// in-process simulator.

#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "app/window/InfoTab.h"
#include "app/window/LogView.h"
#include "app/window/LogViewCalibration.h"
#include "app/window/LogViewStatistics.h"
#include "app/window/StatusRow.h"
#include "app/window/tests/WindowTestSupport.h"
#include "base/DateTime.h"
#include "testsupport/TempFolder.h"

namespace vizmo {
namespace {

namespace fs = std::filesystem;
using windowtest::WaitFor;
using windowtest::WriteLines;

constexpr int kVolColumn = 7;
constexpr int kCountColumn = 3;

std::string Fixture(const std::string& name) {
    return testing::ReadFile(fs::path(VIZMO_WINDOW_FIXTURES) / name);
}

// Answers the window's questions and save dialogs in place of the user.
class Answers final : public UserQuestions {
  public:
    bool AskYesNo(const QString& title, const QString& text) override {
        asked.push_back((title + ": " + text).toStdString());
        return answer;
    }
    void Tell(const QString& text) override { told.push_back(text.toStdString()); }
    void Announce(const QString& title, const QString& text) override {
        announced.push_back((title + ": " + text).toStdString());
    }
    QString ChooseSaveFile(const QString& title, const QString&, const QString& filter,
                           const QString& suffix, bool) override {
        dialogs.push_back((title + " | " + filter + " | " + suffix).toStdString());
        return saveAs;
    }

    bool answer = false;
    QString saveAs;
    std::vector<std::string> asked;
    std::vector<std::string> told;
    std::vector<std::string> announced;
    std::vector<std::string> dialogs;
};

// A click on the box itself (a box stretched across a panel takes clicks
// only on its mark and caption).
void Tick(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

std::string Line(int index, const std::string& at, int hum, int mvs) {
    return std::to_string(index) + ";" + at + ";0;21.5;19.25;18;" + std::to_string(hum) + ";" +
           std::to_string(mvs) + ";0;";
}

class LogViewCalibrationTest : public ::testing::Test {
  protected:
    LogViewCalibrationTest() {
        view_.SetQuestions(answers_);
        // The built-in soils, whatever the program folder holds.
        view_.Calibration()->SetSoilFile(folder_ / "no-soil-file.txt");
        view_.show();
    }

    bool Load(const fs::path& file) {
        QSignalSpy loaded(&view_, &LogView::fileLoaded);
        view_.OpenFile(QString::fromStdString(file.string()));
        return WaitFor([&] { return !loaded.isEmpty(); }) && loaded.first().first().toBool();
    }

    void ShowCalibrationTab() { view_.Tabs()->setCurrentIndex(1); }

    // Types into "Min/raw" as a user does: the old text selected and replaced.
    void TypeMinRaw(const QString& text) {
        QLineEdit* field = view_.Calibration()->MinRaw();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    void PickSoil(const QString& name) {
        QComboBox* soil = view_.Calibration()->SoilSelector();
        soil->setCurrentIndex(soil->findText(name));
    }

    // Clicks "Calibrate"; true when the volumes reached the table.
    bool Calibrate() {
        QSignalSpy done(view_.Calibration(), &CalibrationPanel::recalculated);
        QTest::mouseClick(view_.Calibration()->CalibrateButton(), Qt::LeftButton);
        return WaitFor([&] { return !done.isEmpty(); }) && done.first().first().toBool();
    }

    QString Cell(int row, int column) const {
        return view_.Table()->model()->index(row, column).data().toString();
    }

    testing::TempFolder folder_;
    std::shared_ptr<Answers> answers_ = std::make_shared<Answers>();
    LogView view_;
};

TEST_F(LogViewCalibrationTest, SandWithDryCount50TurnsCount2000Into20) {
    const fs::path file = folder_ / "data_00004242.csv";
    WriteLines(file,
               {Line(0, "13.05.2024 14:00:00", 2000, 202), Line(1, "13.05.2024 14:15:00", 40, 202),
                Line(2, "13.05.2024 14:30:00", 3000, 202)});
    ASSERT_TRUE(Load(file));
    CalibrationPanel& panel = *view_.Calibration();
    // After a load the dry count is the file's smallest count.
    EXPECT_EQ(panel.MinRaw()->text(), "40");
    EXPECT_FALSE(panel.MaxRaw()->isVisible());

    ShowCalibrationTab();
    ASSERT_EQ(panel.SoilSelector()->count(), 9);
    EXPECT_EQ(panel.SoilSelector()->currentText(), "'Default'");
    // Showing the tab applies the soil but recalculates nothing.
    EXPECT_EQ(Cell(0, kVolColumn), "");
    EXPECT_TRUE(answers_->announced.empty());

    TypeMinRaw("50");
    EXPECT_EQ(panel.MinRaw()->palette().color(QPalette::Base), QColor(0xC0, 0xDC, 0xC0));
    PickSoil("'Sand'");
    ASSERT_TRUE(Calibrate());
    EXPECT_EQ(panel.Parameter(0)->text(), "-3E-9");
    EXPECT_EQ(panel.Parameter(1)->text(), "0.000161192");
    EXPECT_EQ(panel.Parameter(5)->text(), "100");
    EXPECT_EQ(panel.Pie()->Shares(), (std::array<double, 3>{0, 0, 100}));
    EXPECT_EQ(Cell(0, kCountColumn), "2000");
    EXPECT_EQ(Cell(0, kVolColumn), "20.0");
    EXPECT_EQ(Cell(1, kVolColumn), "");  // below the dry count
    EXPECT_EQ(Cell(2, kVolColumn), "34.7");
    EXPECT_EQ(panel.MinRaw()->text(), "50");  // typed, so kept

    // "Shift zero value" shows vol+ in place of vol.
    EXPECT_FALSE(view_.Table()->isColumnHidden(kVolColumn));
    Tick(panel.ShiftZero());
    EXPECT_TRUE(view_.ZeroShift());
    EXPECT_TRUE(view_.Table()->isColumnHidden(kVolColumn));
    EXPECT_FALSE(view_.Table()->isColumnHidden(kVolColumn + 1));

    // "Export" writes the plain lines with vol+; an existing file is
    // replaced only when the user says yes.
    const fs::path exported = folder_ / "export.csv";
    testing::WriteFile(exported, "keep");
    answers_->saveAs = QString::fromStdString(exported.string());
    QTest::mouseClick(panel.ExportButton(), Qt::LeftButton);
    ASSERT_EQ(answers_->asked.size(), 1U);
    EXPECT_EQ(answers_->asked[0], "Export: Replace file " + exported.string() + " ");
    EXPECT_EQ(testing::ReadFile(exported), "keep");
    answers_->answer = true;
    QTest::mouseClick(panel.ExportButton(), Qt::LeftButton);
    EXPECT_EQ(testing::ReadFile(exported), Fixture("sand-export.csv"));
    EXPECT_EQ(answers_->dialogs.front(), "Export | CSV files (*.csv) | csv");
    EXPECT_TRUE(answers_->told.empty());
}

TEST_F(LogViewCalibrationTest, WrongInputAndUnwritableFilesAreToldAndTheTableStays) {
    const fs::path file = folder_ / "data_00004242.csv";
    WriteLines(file, {Line(0, "13.05.2024 14:00:00", 2000, 202),
                      Line(1, "13.05.2024 14:15:00", 2500, 202)});
    ASSERT_TRUE(Load(file));
    ShowCalibrationTab();
    TypeMinRaw("50");
    PickSoil("'Sand'");
    ASSERT_TRUE(Calibrate());
    ASSERT_EQ(Cell(0, kVolColumn), "20.0");

    // A dry count that is no whole number: told, nothing recalculated.
    TypeMinRaw("5o");
    PickSoil("'Loam'");
    QSignalSpy recalculated(view_.Calibration(), &CalibrationPanel::recalculated);
    QTest::mouseClick(view_.Calibration()->CalibrateButton(), Qt::LeftButton);
    ASSERT_EQ(answers_->told.size(), 1U);
    EXPECT_NE(answers_->told[0].find("'5o' is not a valid integer value"), std::string::npos);
    QTest::qWait(50);
    EXPECT_TRUE(recalculated.isEmpty());
    EXPECT_EQ(Cell(0, kVolColumn), "20.0");

    // A file that cannot be written.
    answers_->saveAs = QString::fromStdString((folder_ / "no" / "such" / "x.csv").string());
    QTest::mouseClick(view_.Calibration()->ExportButton(), Qt::LeftButton);
    ASSERT_EQ(answers_->told.size(), 2U);
    EXPECT_NE(answers_->told[1].find("Cannot write file"), std::string::npos) << answers_->told[1];
    EXPECT_EQ(Cell(0, kVolColumn), "20.0");

    // A new device type resets the count fields and their tint.
    view_.SetDeviceType(LoggerKind::dVizmo4);
    EXPECT_EQ(view_.Calibration()->MinRaw()->text(), "50");
    EXPECT_EQ(view_.Calibration()->MaxRaw()->text(), "3635");
    EXPECT_NE(view_.Calibration()->MinRaw()->palette().color(QPalette::Base),
              QColor(0xC0, 0xDC, 0xC0));
}

TEST_F(LogViewCalibrationTest, OnlySoilLoggersCalibrateAndABadSoilLineIsTold) {
    const fs::path file = folder_ / "data_00004243.csv";
    WriteLines(file, {Line(0, "13.05.2024 14:00:00", 2000, 204),
                      Line(1, "13.05.2024 14:15:00", 2500, 204)});
    ASSERT_TRUE(Load(file));
    testing::WriteFile(folder_ / "calib.txt",
                       "id;name;a;b;c;dens;clay;silt;sand;zero\r\n"
                       "4;'Clay';-1e-08;0.0002;-0.15;1.0;60;25;15;0\r\n"
                       "5;'Broken';-1e-08;0.0002;-0.15;1.0;60;25\r\n");
    view_.Calibration()->SetSoilFile(folder_ / "calib.txt");
    ShowCalibrationTab();
    // The thermometer-only logger: said at once, as the tab applies its soil.
    ASSERT_EQ(answers_->announced.size(), 1U);
    EXPECT_EQ(answers_->announced[0], "!!!: This device cannot be calibrated");
    ASSERT_EQ(answers_->told.size(), 1U);
    EXPECT_NE(answers_->told[0].find("calib.txt, line 3"), std::string::npos) << answers_->told[0];
    ASSERT_EQ(view_.Calibration()->SoilSelector()->count(), 1);
    EXPECT_EQ(view_.Calibration()->Pie()->Shares(), (std::array<double, 3>{60, 25, 15}));

    QSignalSpy recalculated(view_.Calibration(), &CalibrationPanel::recalculated);
    QTest::mouseClick(view_.Calibration()->CalibrateButton(), Qt::LeftButton);
    EXPECT_EQ(answers_->announced.size(), 2U);
    QTest::qWait(50);
    EXPECT_TRUE(recalculated.isEmpty());
}

TEST(LogViewRecalculationTest, ClosingTheWindowWhileItRecalculatesStopsItCleanly) {
    auto view = std::make_unique<LogView>();
    view->SetQuestions(std::make_shared<Answers>());
    view->show();
    view->SetDeviceType(LoggerKind::dVizmo4);
    view->Model().InitAVG();
    Measurement m;
    m.DeviceType = LoggerKind::dVizmo4;
    for (int i = 0; i < 100000; ++i) {
        m.dateTime = 45000 + i / 96.0;
        m.hum = 500 + i % 3000;
        view->Model().AddToTable(m);
    }
    view->Refresh();
    view->Tabs()->setCurrentIndex(1);
    CalibrationPanel* panel = view->Calibration();
    QSignalSpy recalculated(panel, &CalibrationPanel::recalculated);
    QTest::mouseClick(panel->CalibrateButton(), Qt::LeftButton);
    ASSERT_TRUE(panel->Recalculating());
    // A second click while it runs: the newest choice is what lands.
    QTest::mouseClick(panel->CalibrateButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !recalculated.isEmpty(); }));
    EXPECT_TRUE(recalculated.first().first().toBool());
    EXPECT_EQ(recalculated.size(), 1);
    EXPECT_EQ(view->Model().Table().Text(2000, TableColumn::Count), "2500");
    EXPECT_NE(view->Model().Table().Text(2000, TableColumn::Vol), "");

    QTest::mouseClick(panel->CalibrateButton(), Qt::LeftButton);
    ASSERT_TRUE(panel->Recalculating());
    view.reset();  // waits for the thread; nothing is applied afterwards
    QTest::qWait(20);
    EXPECT_EQ(recalculated.size(), 1);
}

TEST_F(LogViewCalibrationTest, PicturesAreBitmapsUnlessNamedPng) {
    const fs::path file = folder_ / "data_00004242.csv";
    WriteLines(file, {Line(0, "13.05.2024 14:00:00", 2000, 202),
                      Line(1, "13.05.2024 14:15:00", 2500, 202)});
    view_.SetDataFolder(QString::fromStdString(folder_.path().string()));
    ASSERT_TRUE(Load(file));
    auto* save = view_.findChild<QPushButton*>("savePicture");
    ASSERT_NE(save, nullptr);
    for (const char* name : {"chart.bmp", "chart.png"}) {
        answers_->saveAs = QString::fromStdString((folder_ / name).string());
        QTest::mouseClick(save, Qt::LeftButton);
    }
    EXPECT_EQ(answers_->dialogs.front(),
              "Save picture | Bitmap files (*.bmp);;PNG files (*.png) | bmp");
    EXPECT_EQ(testing::ReadFile(folder_ / "chart.bmp").substr(0, 2), "BM");
    EXPECT_EQ(testing::ReadFile(folder_ / "chart.png").substr(0, 4), "\x89PNG");

    // The chart's pop-up saves under the serial in the data folder.
    const QList<QAction*> actions = view_.Chart()->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text(), "SaveBitmap");
    actions[0]->trigger();
    EXPECT_EQ(testing::ReadFile(folder_ / "graph_00004242.bmp").substr(0, 2), "BM");
    EXPECT_TRUE(answers_->told.empty());
}

// The hourly example as a download hands it over: 10:05, 10:35 and 11:10.
std::vector<Measurement> HourlyExample() {
    std::vector<Measurement> records;
    const struct { int h, m, hum; } at[] = {{10, 5, 1000}, {10, 35, 1001}, {11, 10, 1500}};
    for (const auto& a : at) {
        Measurement m;
        m.dateTime = EncodeDateTime(2024, 3, 15, a.h, a.m, 0);
        m.t1 = 20;
        m.t2 = 21;
        m.t3 = 22;
        m.hum = a.hum;
        m.DeviceType = LoggerKind::dVizmo4;
        records.push_back(m);
    }
    return records;
}

TEST(LogViewHandOverTest, HourlyAveragesShowOneSliceCentredAtHalfPast10AndSaveTheirLines) {
    testing::TempFolder folder;
    QWidget owner;
    // The owner's questions reach the window the viewer makes.
    auto answers = std::make_shared<Answers>();
    const std::shared_ptr<DataViewer> viewer = LogViewViewer(&owner, answers);
    viewer->BeginDownload(true, 24);
    LogView* view = owner.findChild<LogView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(&view->Questions(), answers.get());
    for (const Measurement& m : HourlyExample()) viewer->AddRecord(m);
    // 11:10 closed the first hour: one averaged row so far, centred at 10:30.
    ASSERT_EQ(view->Model().Table().RowCount(), 1U);
    EXPECT_EQ(view->Model().Table().Text(0, TableColumn::DateTimeCol), "15.03.2024 10:30:00");
    viewer->EndDownload();

    DownloadHandOver handOver;
    handOver.caption = "Downloaded in 3 s)";
    handOver.dataFolder = QString::fromStdString(folder.path().string());
    handOver.kind = LoggerKind::dVizmo4;
    handOver.serial = "12345678";
    handOver.autoSaveGraph = true;
    handOver.average = true;
    handOver.saveAverages = true;
    handOver.averageWindow = 24;
    handOver.averagesFile = QString::fromStdString((folder / "avg_12345678.csv").string());
    viewer->ShowDownload(handOver);
    ASSERT_TRUE(view->isVisible());

    EXPECT_EQ(view->windowTitle(), "Values are averages !");
    StatisticsControls& statistics = *view->Statistics();
    EXPECT_TRUE(statistics.GraphBox()->isVisible());
    EXPECT_TRUE(statistics.GraphBox()->isChecked());
    EXPECT_TRUE(statistics.CalibrationBox()->isChecked());
    EXPECT_TRUE(statistics.SaveFilePanel()->isVisible());
    // The last hour is closed too: two rows, two points.
    QAbstractItemModel* table = view->Table()->model();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->index(0, 1).data().toString(), "15.03.2024 10:30:00");
    EXPECT_EQ(table->index(0, 12).data().toString(), "1000.5");
    ASSERT_EQ(view->Chart()->graph(0)->dataCount(), 2);
    EXPECT_EQ(view->Chart()->graph(5)->data()->at(0)->value, 1000);  // the fraction cut off
    EXPECT_EQ(testing::ReadFile(folder / "avg_12345678.csv"), Fixture("hourly-averages.csv"));
    // Saved after the series were filled: the picture shows the averages.
    EXPECT_EQ(testing::ReadFile(folder / "graph_12345678.bmp").substr(0, 2), "BM");

    // "Save File" writes the same lines where the user says.
    answers->saveAs = QString::fromStdString((folder / "saved.csv").string());
    QTest::mouseClick(statistics.SaveFileButton(), Qt::LeftButton);
    EXPECT_EQ(answers->dialogs.front(), "Save File | Text files (*.csv);;Any file (*.*) | csv");
    EXPECT_EQ(testing::ReadFile(folder / "saved.csv"), Fixture("hourly-averages.csv"));

    // Either box switches both, and the views go back to every record.
    Tick(statistics.GraphBox());
    EXPECT_FALSE(statistics.CalibrationBox()->isChecked());
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(view->Chart()->graph(0)->dataCount(), 3);
    EXPECT_EQ(view->windowTitle(), "Downloaded in 3 s)");
    EXPECT_TRUE(view->Table()->isColumnHidden(9));
    view->Tabs()->setCurrentIndex(1);
    Tick(statistics.CalibrationBox());
    EXPECT_TRUE(statistics.GraphBox()->isChecked());
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_FALSE(view->Table()->isColumnHidden(9));
    EXPECT_TRUE(answers->told.empty());
    view->close();
}

class DownloadAveragesTest : public windowtest::SimulatedWindowTest {
  protected:
    DownloadAveragesTest() { viewer_ = nullptr; }
};

TEST_F(DownloadAveragesTest, ADownloadWithAveragesOpensTheViewerOnTheSlicesAndSavesThem) {
    testing::WriteFile(ConfigFile(),
                       "[OPTIONS]\r\nSAVEFOLDER=field data\r\nSetTimeSetup=0\r\n"
                       "ShowGraphAfterRead=1\r\nAvgGraph=1\r\nAvgWindow=24\r\nSaveAverages=1\r\n"
                       "BetaFeatures=0\r\n");
    std::unique_ptr<MainWindow> window;
    QString caption;
    int rows = -1;
    bool calibrationTab = true;
    // The viewer opens modally over the main window; it is read and closed
    // from the event loop it runs.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!window) return;
        LogView* view = window->findChild<LogView*>();
        if (!view || !view->isVisible()) return;
        poll.stop();
        caption = view->windowTitle();
        rows = view->Table()->model()->rowCount();
        calibrationTab = view->Tabs()->isTabVisible(1);
        view->done(QDialog::Rejected);
    });
    poll.start();
    window = Open("soil4");
    ASSERT_TRUE(WaitFor([&] { return rows >= 0; }, std::chrono::seconds(60)));
    EXPECT_EQ(caption, "Values are averages !");
    EXPECT_FALSE(calibrationTab);

    // The averages went to an "avg_" file beside the data file, one line a
    // slice, as many as the viewer showed.
    const fs::path data = window->DeviceView().dataFile;
    std::vector<fs::path> averages;
    for (const auto& entry : fs::directory_iterator(data.parent_path()))
        if (entry.path().filename().string().rfind("avg_", 0) == 0)
            averages.push_back(entry.path());
    ASSERT_EQ(averages.size(), 1U);
    std::size_t lines = 0;
    for (char c : testing::ReadFile(averages[0])) lines += c == '\n';
    EXPECT_GT(rows, 0);
    EXPECT_EQ(static_cast<int>(lines), rows);
    EXPECT_TRUE(questions_->told.empty());
}

}  // namespace
}  // namespace vizmo
