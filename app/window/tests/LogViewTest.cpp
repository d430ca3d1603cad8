// The "Log view" window driven as a user meets it: small data files written
// by the test, a folder of them, the range controls, the legend, and the
// main window's "Show data" against the in-process simulator.

#include <qcustomplot.h>

#include <QApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/window/InfoTab.h"
#include "app/window/LogView.h"
#include "app/window/StatusRow.h"
#include "app/window/WindowArguments.h"
#include "app/window/tests/WindowTestSupport.h"
#include "testsupport/TempFolder.h"

namespace vizmo {
namespace {

namespace fs = std::filesystem;
using windowtest::WaitFor;
using windowtest::WriteLines;

// One data line: index;date-time;gtm;t1;t2;t3;hum;mvs;ErrFlag.
std::string Line(int index, const std::string& at, int hum, int mvs) {
    // Unlike the panel test's Line, hum is passed in, and the separator is always a semicolon.
    return std::to_string(index) + ";" + at + ";0;21.5;19.25;18;" + std::to_string(hum) + ";" +
           std::to_string(mvs) + ";0;";
}

// Opens the file and waits until it is shown.
bool Load(LogView& view, const fs::path& file) {
    // The spy precedes OpenFile. The result is true only when fileLoaded reports success.
    QSignalSpy loaded(&view, &LogView::fileLoaded);
    view.OpenFile(QString::fromStdString(file.string()));
    return WaitFor([&] { return !loaded.isEmpty(); }) && loaded.first().first().toBool();
}

// The file list's row of a file name, or -1.
int FileRow(const LogView& view, const QString& name) {
    // Compares the filename column exactly, case included.
    const QAbstractItemModel* files = view.FileList()->model();
    for (int r = 0; r < files->rowCount(); ++r)
        if (files->index(r, static_cast<int>(FileColumn::filename)).data().toString() == name)
            return r;
    return -1;
}

void ClickFileRow(const LogView& view, int row) {
    QTableView* list = view.FileList();
    // There is no scrollTo here, so the row must already be visible for the click to reach it.
    const QModelIndex index = list->model()->index(row, static_cast<int>(FileColumn::filename));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

std::set<int> VisibleSeries(const LogView& view) {
    // Indices of the chart's graphs whose visible flag is set, compared as a set.
    std::set<int> shown;
    for (int i = 0; i < view.Chart()->graphCount(); ++i)
        if (view.Chart()->graph(i)->visible()) shown.insert(i);
    return shown;
}

class LogViewTest : public ::testing::Test {
  protected:
    testing::TempFolder folder_;
};

TEST_F(LogViewTest, AFileShowsItsRecordsInTheTableAndTheSeriesItsKindHas) {
    // The first line's mvs names the kind; the third-generation soil logger
    // (mvs below 201) marks a shake with mvs 1.
    const struct {
        int kindMvs;
        std::set<int> series;
        QString moistureTitle;
    } cases[] = {{0, {0, 1, 2, 3, 4, 5}, "Humidity"},
                 {202, {0, 1, 2, 5}, "Humidity"},
                 {204, {0}, "Humidity/AD"},
                 {205, {0, 5}, "AD cnt."},
                 {206, {0, 5}, "uM"}};
    // Each case uses a fresh view and its own file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kindMvs);
        // kindMvs % 10 gives 0, 2, 4, 5 and 6, so each case writes a different file name.
        const fs::path file = folder_ / ("data_0000123" + std::to_string(c.kindMvs % 10) + ".csv");
        // The fourth record comes 20 minutes after the third: a gap mark.
        WriteLines(file, {Line(0, "13.05.2024 14:00:00", 800, c.kindMvs),
                          Line(1, "13.05.2024 14:15:00", 810, c.kindMvs == 0 ? 1 : c.kindMvs),
                          Line(2, "13.05.2024 14:30:00", 820, c.kindMvs),
                          Line(3, "13.05.2024 14:50:00", 830, c.kindMvs),
                          Line(4, "13.05.2024 15:05:00", 840, c.kindMvs)});
        // The 20-minute step between records 2 and 3 exceeds the 15-minute spacing of the others.
        LogView view;
        view.show();
        ASSERT_TRUE(Load(view, file));
        EXPECT_EQ(view.Table()->model()->rowCount(), 5);
        // The line series shown hold the records; hidden ones are filled
        // when the legend shows them.
        for (int series : {0, 1, 2, 5}) {
            // Only visible series are checked for five points, because hidden ones may still be
            // empty.
            if (c.series.count(series)) {
                EXPECT_EQ(view.Chart()->graph(series)->dataCount(), 5);
            }
        }
        EXPECT_EQ(VisibleSeries(view), c.series);
        // When T2 is hidden, a click on its legend item shows it. The window must be exposed and
        // replotted first so legend rects exist.
        if (!c.series.count(1)) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            view.Chart()->replot();
            QCPAbstractLegendItem* t2 =
                view.Chart()->legend->itemWithPlottable(view.Chart()->graph(1));
            ASSERT_NE(t2, nullptr);
            QTest::mouseClick(view.Chart(), Qt::LeftButton, {}, t2->outerRect().center());
            EXPECT_TRUE(view.Chart()->graph(1)->visible());
            EXPECT_EQ(view.Chart()->graph(1)->dataCount(), 5);
        }
        EXPECT_EQ(view.Chart()->graph(5)->name(), c.moistureTitle);
        if (c.kindMvs == 0) {
            // For kind 0, record 1 has mvs 1, the shake, and the 14:30–14:50 step is the gap. Each
            // gives one point, the gap at value 1.0.
            EXPECT_EQ(view.Chart()->graph(3)->dataCount(), 1);  // the shake
            EXPECT_EQ(view.Chart()->graph(4)->dataCount(), 1);  // the gap
            EXPECT_DOUBLE_EQ(view.Chart()->graph(4)->data()->at(0)->value, 1.0);
        }
        // The chart's first point is the file's first record, as UTC seconds.
        EXPECT_EQ(QDateTime::fromSecsSinceEpoch(qint64(view.Chart()->graph(0)->data()->at(0)->key),
                                                QTimeZone::utc()),
                  QDateTime(QDate(2024, 5, 13), QTime(14, 0), QTimeZone::utc()));
        // The table shows the model's cells; t1 with three decimals.
        const QModelIndex t1 = view.Table()->model()->index(0, 4);
        // Column 4 is t1, shown with three decimals.
        EXPECT_EQ(t1.data().toString(), "21.500");
        EXPECT_EQ(view.Table()->model()->index(0, 1).data().toString(), "13.05.2024 14:00:00");
    }
}

TEST_F(LogViewTest, ShowDrawsAndTablesOnlyTheRecordsFromTo) {
    const fs::path file = folder_ / "data_00000042.csv";
    WriteLines(
        file, {Line(0, "13.05.2024 12:00:00", 800, 202), Line(1, "14.05.2024 12:00:00", 810, 202),
               Line(2, "15.05.2024 12:00:00", 820, 202), Line(3, "16.05.2024 12:00:00", 830, 202)});
    LogView view;
    view.show();
    ASSERT_TRUE(Load(view, file));
    // Loading sets From and To from the first and last record dates.
    EXPECT_EQ(view.FromPicker()->date(), QDate(2024, 5, 13));
    EXPECT_EQ(view.ToPicker()->date(), QDate(2024, 5, 16));
    ASSERT_EQ(view.Table()->model()->rowCount(), 4);

    // The range is narrowed to 14–15 May. Only "Show" applies it to the views.
    view.FromPicker()->setDate(QDate(2024, 5, 14));
    view.ToPicker()->setDate(QDate(2024, 5, 15));
    QSignalSpy loaded(&view, &LogView::fileLoaded);
    auto* show = view.findChild<QPushButton*>("showButton");
    ASSERT_NE(show, nullptr);
    QTest::mouseClick(show, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !loaded.isEmpty(); }));

    // Table and chart now hold just the two records dated 14 and 15 May.
    EXPECT_EQ(view.Table()->model()->rowCount(), 2);
    EXPECT_EQ(view.Table()->model()->index(0, 1).data().toString(), "14.05.2024 12:00:00");
    EXPECT_EQ(view.Table()->model()->index(1, 1).data().toString(), "15.05.2024 12:00:00");
    EXPECT_EQ(view.Chart()->graph(0)->dataCount(), 2);
    EXPECT_EQ(view.Chart()->graph(5)->dataCount(), 2);
    // The records outside the range are still loaded.
    EXPECT_EQ(view.Model().Records().size(), 4u);
}

TEST_F(LogViewTest, AClickOnAFileOfTheFolderLoadsIt) {
    WriteLines(folder_ / "data_00000001.csv", {Line(0, "13.05.2024 12:00:00", 800, 202),
                                               Line(1, "13.05.2024 12:15:00", 810, 202)});
    WriteLines(folder_ / "data_00000002.csv",
               {Line(0, "17.05.2024 12:00:00", 800, 204), Line(1, "17.05.2024 12:15:00", 810, 204),
                Line(2, "17.05.2024 12:30:00", 820, 204)});
    // Not a data file by its name.
    WriteLines(folder_ / "notes.csv", {Line(0, "17.05.2024 12:00:00", 800, 204)});
    LogView view;
    view.SetDataFolder(QString::fromStdString(folder_.path().string()));
    view.show();
    ASSERT_TRUE(WaitFor([&] { return !view.Listing(); }));
    ASSERT_EQ(view.FileList()->model()->rowCount(), 2);
    EXPECT_TRUE(view.FileList()->isVisible());

    const int row = FileRow(view, "data_00000002.csv");
    ASSERT_GE(row, 0);
    QSignalSpy loaded(&view, &LogView::fileLoaded);
    ClickFileRow(view, row);
    ASSERT_TRUE(WaitFor([&] { return !loaded.isEmpty(); }));
    EXPECT_TRUE(view.DataFile().endsWith("data_00000002.csv"));
    EXPECT_EQ(view.Table()->model()->rowCount(), 3);
    EXPECT_EQ(view.Chart()->graph(0)->dataCount(), 3);
    // Kind 204 shows only series 0, as in the first test's cases.
    EXPECT_EQ(VisibleSeries(view), std::set<int>{0});
    EXPECT_EQ(view.FromPicker()->date(), QDate(2024, 5, 17));
}

TEST_F(LogViewTest, ALegendClickSwitchesItsSeriesAndAnUnreadableFileKeepsTheViews) {
    const fs::path file = folder_ / "data_00000042.csv";
    WriteLines(
        file, {Line(0, "13.05.2024 12:00:00", 800, 202), Line(1, "13.05.2024 12:15:00", 810, 202)});
    LogView view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(Load(view, file));
    QCustomPlot* chart = view.Chart();
    chart->replot();
    // The legend item is looked up after a replot, when its rect is laid out.
    QCPAbstractLegendItem* t2 = chart->legend->itemWithPlottable(chart->graph(1));
    ASSERT_NE(t2, nullptr);
    QTest::mouseClick(chart, Qt::LeftButton, {}, t2->outerRect().center());
    // Hiding the graph also clears the series' Active flag in the model.
    EXPECT_FALSE(chart->graph(1)->visible());
    EXPECT_FALSE(view.Model().Series().Active(ChartSeriesId::T2));
    QTest::mouseClick(chart, Qt::LeftButton, {}, t2->outerRect().center());
    EXPECT_TRUE(chart->graph(1)->visible());

    // A file whose dates have no separator fails to load; the views keep
    // the last file and the status says why.
    const fs::path bad = folder_ / "data_00000043.csv";
    // The dates use dashes and a space between date and time, and the load fails with "Cannot find
    // separator".
    WriteLines(bad, {"0;2024-05-03 12:00;0;20;20;20;800;202;0;",
                     "1;2024-05-03 12:15;0;20;20;20;800;202;0;"});
    EXPECT_FALSE(Load(view, bad));
    // The failed load leaves the previous file's two rows and points in place.
    EXPECT_EQ(view.Table()->model()->rowCount(), 2);
    EXPECT_EQ(chart->graph(0)->dataCount(), 2);
    EXPECT_EQ(view.StatusText(), "Cannot find separator");
}

TEST_F(LogViewTest, AWholeFileIsDrawnAtPixelResolutionAndZoomingInShowsEveryRecord) {
    // Quarter-hour records whose counts run through 500..3499 over and over.
    constexpr int kRecords = 20000;
    const QDateTime start(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc());
    // gcd(37, 3000) is 1, so any 3000 consecutive records take every value from 500 to 3499. The
    // whole file's range is therefore exactly 500..3499.
    const auto count = [](int i) { return 500 + (i * 37) % 3000; };
    std::vector<std::string> lines;
    for (int i = 0; i < kRecords; ++i)
        lines.push_back(Line(i,
                             start.addSecs(900LL * i).toString("dd.MM.yyyy hh:mm:ss").toStdString(),
                             count(i), 202));
    const fs::path file = folder_ / "data_00000042.csv";
    WriteLines(file, lines);
    LogView view;
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(Load(view, file));
    QCustomPlot* chart = view.Chart();
    chart->replot();
    QCPGraph* moisture = chart->graph(5);
    const int columns = chart->axisRect()->width();
    // Guards that the file is larger than the point limit, so the reduction is exercised.
    ASSERT_GT(kRecords, 4 * columns + 2);
    // The whole file is drawn with at most four points per pixel column, plus two.
    EXPECT_LE(moisture->dataCount(), 4 * columns + 2);
    // Still the whole span and the whole height.
    bool found = false;
    // The reduced data still reaches the first and last record's times and the full value range.
    const QCPRange keys = moisture->getKeyRange(found);
    // Day numbers hold a record's time to well under a millisecond.
    EXPECT_NEAR(keys.lower, double(start.toSecsSinceEpoch()), 1e-3);
    EXPECT_NEAR(keys.upper, double(start.toSecsSinceEpoch() + 900LL * (kRecords - 1)), 1e-3);
    const QCPRange values = moisture->getValueRange(found);
    EXPECT_EQ(values.lower, 500);
    EXPECT_EQ(values.upper, 3499);

    // Zoomed in to records 5000..5099: those and one either side, as read.
    const double first = double(start.toSecsSinceEpoch() + 900LL * 5000);
    // The range runs from half a step before record 5000 to half a step after record 5099, which
    // is 100 records.
    chart->xAxis->setRange(first - 450, first + 900.0 * 99 + 450);
    chart->replot();
    // 102 points: the 100 records in range plus one neighbour on each side.
    ASSERT_EQ(moisture->dataCount(), 102);
    for (int k = 0; k < 102; ++k) {
        const QCPGraphData& point = *(moisture->data()->constBegin() + k);
        // Point k is record 4999 + k, so k = 0 lies one step (900 s) before `first`.
        EXPECT_NEAR(point.key, first + 900.0 * (k - 1), 1e-3) << k;
        EXPECT_EQ(point.value, count(4999 + k)) << k;
    }
}

TEST(WindowArgumentsTest, AFileOrAFolderOpensTheViewerBesideTheGlobalOptions) {
    const auto parse = [](std::vector<std::string> args) { return ParseWindowArguments(args); };
    // With no arguments, nothing is opened in the viewer.
    EXPECT_FALSE(parse({}).viewFile);
    EXPECT_EQ(parse({"data_1.csv"}).viewFile, "data_1.csv");
    // The .csv extension is matched regardless of case.
    EXPECT_EQ(parse({"DATA_1.CSV"}).viewFile, "DATA_1.CSV");
    // --view takes its folder either as the next argument or after "=".
    EXPECT_EQ(parse({"--view", "field data"}).viewFolder, "field data");
    EXPECT_EQ(parse({"--view=field"}).viewFolder, "field");
    // With --sim followed by a file, the file becomes viewFile, simulate stays empty, and --config
    // still applies.
    const WindowArguments both = parse({"--sim", "data_1.csv", "--config", "v.ini"});
    EXPECT_EQ(both.viewFile, "data_1.csv");
    EXPECT_EQ(both.options.simulate, "");
    EXPECT_EQ(both.options.configFile, fs::path("v.ini"));

    // Refused cases: a word that is not a .csv file, --view without a value, with an option as its
    // value, or with an empty "=" value, two files, a folder together with a file, and unknown
    // options.
    const std::vector<std::vector<std::string>> refused = {
        {"soil3"},           {"--view"},
        {"--view", "--sim"}, {"--view="},
        {"a.csv", "b.csv"},  {"--view", "x", "a.csv"},
        {"--nope"},          {"-x"}};
    for (const auto& args : refused) {
        SCOPED_TRACE(args.front());
        EXPECT_THROW(parse(args), UsageError);
    }
}

class ShowDataTest : public windowtest::SimulatedWindowTest {
  protected:
    // Starts with viewer_ null. The test finds the viewer as a child of the main window.
    ShowDataTest() { viewer_ = nullptr; }
};

TEST_F(ShowDataTest, ShowDataOpensTheViewerOnTheDataFolder) {
    // The save folder name contains a space. ShowGraphAfterRead=0 keeps the viewer from opening
    // after the read.
    testing::WriteFile(ConfigFile(),
                       "[OPTIONS]\r\nSAVEFOLDER=field data\r\nSetTimeSetup=0\r\n"
                       "ShowGraphAfterRead=0\r\n");
    const auto window = Open("soil4");
    InfoTab& info = window->Info();
    // Cell 5 of the status row reading "FIN" marks the download's end, after which the data file
    // exists.
    ASSERT_TRUE(WaitFor([&] { return info.Row().Text(5) == "FIN"; }));
    const fs::path file = window->DeviceView().dataFile;
    ASSERT_TRUE(fs::exists(file)) << file;

    // "Show data" holds the main window while the viewer is open.
    QStringList listed;
    int rows = -1;
    bool found = false;
    // The lambda is queued because clicking "Show data" does not return while the viewer is open.
    // It runs inside that wait, inspects the viewer, then presses Escape so the click can return.
    QTimer::singleShot(0, [&] {
        LogView* view = nullptr;
        WaitFor([&] {
            view = window->findChild<LogView*>();
            return view && view->isVisible();
        });
        if (!view) return;
        found = true;
        WaitFor([&] { return !view->Listing(); });
        const QAbstractItemModel* files = view->FileList()->model();
        for (int r = 0; r < files->rowCount(); ++r)
            listed << files->index(r, static_cast<int>(FileColumn::filename)).data().toString();
        QSignalSpy loaded(view, &LogView::fileLoaded);
        // With no files listed, rows stays -1 and the comparison below fails.
        if (files->rowCount() > 0) {
            ClickFileRow(*view, 0);
            if (WaitFor([&] { return !loaded.isEmpty(); }))
                rows = view->Table()->model()->rowCount();
        }
        QTest::keyClick(view, Qt::Key_Escape);
    });
    QPushButton* showData = nullptr;
    for (auto* b : window->findChildren<QPushButton*>())
        if (b->text() == "Show data") showData = b;
    ASSERT_NE(showData, nullptr);
    QTest::mouseClick(showData, Qt::LeftButton);

    ASSERT_TRUE(found);
    // Exactly the downloaded file is listed from the save folder.
    EXPECT_EQ(listed, QStringList{QString::fromStdString(file.filename().string())});
    std::size_t lines = 0;
    for (char c : testing::ReadFile(file)) lines += c == '\n';
    // Each line of the file is expected to be one table row, so the row count equals the newline
    // count.
    EXPECT_EQ(rows, static_cast<int>(lines));
    // After Escape, the viewer is still a child of the window but no longer visible.
    EXPECT_FALSE(window->findChild<LogView*>()->isVisible());
    EXPECT_TRUE(questions_->told.empty());
}

}  // namespace
}  // namespace vizmo
