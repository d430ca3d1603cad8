// The "Log view" window's file-viewer side driven as a user meets it: the
// folder tree and the file list of a folder of small data files, the range
// controls, "Fix Time" with its question and its cancel, and the table's
// local time.

#include <qcustomplot.h>

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDateEdit>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/window/LogView.h"
#include "app/window/LogViewFilePanel.h"
#include "app/window/LogViewRange.h"
#include "app/window/tests/WindowTestSupport.h"
#include "base/DatePattern.h"
#include "base/DateTime.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempFolder.h"
#include "viewer/DataFile.h"

namespace vizmo {
namespace {

namespace fs = std::filesystem;
using windowtest::ScriptedQuestions;
using windowtest::WaitFor;
using windowtest::WriteLines;

// One data line: index;date-time;gtm;t1;t2;t3;hum;mvs;ErrFlag, with `sep`
// between the fields.
std::string Line(int index, const std::string& at, int mvs, char sep = ';') {
    // The fields run index;date-time;gtm;t1;t2;t3;hum;mvs;ErrFlag, and the line ends with a
    // trailing separator. Only index, date-time, hum and mvs vary, and hum is 800 plus the index.
    // For example, Line(1, …) carries hum 801, which the Fix Time test reads back as
    // records.hum[1].
    std::string line = std::to_string(index) + sep + at + sep + "0" + sep + "21.5" + sep + "19.25" +
                       sep + "18" + sep + std::to_string(800 + index) + sep + std::to_string(mvs) +
                       sep + "0" + sep;
    return line;
}

// The enum's integer value is used directly as the model column. The enum order must therefore
// match the header captions checked in the first test.
QString Cell(const QAbstractItemModel* model, int row, FileColumn column) {
    return model->index(row, static_cast<int>(column)).data().toString();
}

// The serials of the list from top to bottom.
QStringList Serials(const LogView& view) {
    // Reads rows in the model's current order, so after a header click the result reflects the new
    // sort.
    QStringList serials;
    const QAbstractItemModel* model = view.FileList()->model();
    for (int r = 0; r < model->rowCount(); ++r) serials << Cell(model, r, FileColumn::serial);
    return serials;
}

// WaitFor gives up and returns false if the view's background listing never ends, which turns a
// hang into an assertion failure.
bool Listed(const LogView& view) {
    return WaitFor([&] { return !view.Listing(); });
}

void ClickHeader(const LogView& view, FileColumn column) {
    // The click lands on the middle of the section: its viewport position plus half its width, and
    // half the header height. The column is hit even when sections have been resized or scrolled.
    QHeaderView* header = view.FileList()->horizontalHeader();
    const int c = static_cast<int>(column);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2,
                             header->height() / 2));
}

// Clicks the file's row and waits for it to be shown.
bool ClickFile(LogView& view, const std::string& name) {
    QTableView* list = view.FileList();
    // Returns false when no row has that file name. Otherwise only the first matching row is
    // clicked.
    for (int r = 0; r < list->model()->rowCount(); ++r) {
        if (Cell(list->model(), r, FileColumn::filename).toStdString() != name) continue;
        // The spy exists before the click, so a load that finishes before WaitFor starts is still
        // caught.
        QSignalSpy loaded(&view, &LogView::fileLoaded);
        const QModelIndex index = list->model()->index(r, static_cast<int>(FileColumn::filename));
        // A row outside the viewport would give an empty visualRect, so the row is scrolled into
        // view first.
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        // True only when a fileLoaded arrives and its first argument, the load's success flag, is
        // true.
        return WaitFor([&] { return !loaded.isEmpty(); }) && loaded.first().first().toBool();
    }
    return false;
}

bool Click(const LogView& view, const char* name) {
    auto* button = view.findChild<QPushButton*>(name);
    // A missing or renamed button yields false, so callers' ASSERT_TRUE fails instead of clicking
    // nothing.
    if (!button) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool Show(LogView& view) {
    QSignalSpy loaded(&view, &LogView::fileLoaded);
    // Waits for the next fileLoaded after "Show" but does not check its success flag.
    return Click(view, "showButton") && WaitFor([&] { return !loaded.isEmpty(); });
}

QStringList TableDates(const LogView& view) {
    QStringList dates;
    const QAbstractItemModel* model = view.Table()->model();
    // Column 1 of the table holds the record's date-time text.
    for (int r = 0; r < model->rowCount(); ++r) dates << model->index(r, 1).data().toString();
    return dates;
}

void SetModified(const fs::path& file, int daysAgo) {
    // Moves the file's modification time back by whole days. The tests use this to give each file
    // a distinct "created" value.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo));
}

class LogViewPanelTest : public ::testing::Test {
  protected:
    // The temp folder path as a QString, the form the view's setters take.
    QString Folder() const { return QString::fromStdString(folder_.path().string()); }

    testing::TempFolder folder_;
    // Records what the view asks and tells. Its `answer` field decides each question's reply.
    std::shared_ptr<ScriptedQuestions> questions_ = std::make_shared<ScriptedQuestions>();
};

TEST_F(LogViewPanelTest, TheListSummarisesEachFileAndSortsByTheClickedHeader) {
    // Day first with semicolons; commas; month first; a single line.
    WriteLines(folder_ / "data_00000030.csv",
               {Line(0, "13.05.2024 14:00:00", 202), Line(1, "13.05.2024 14:15:00", 202),
                Line(2, "14.05.2024 09:00:00", 202)});
    // The same fields with commas, to show the list also reads comma-separated files.
    WriteLines(folder_ / "data_00000100.csv", {Line(0, "20.06.2024 10:00:00", 204, ','),
                                               Line(1, "21.06.2024 10:00:00", 204, ',')});
    WriteLines(folder_ / "data_00000007.csv",
               {Line(0, "05/13/2024 14:00:00", 205), Line(1, "05/14/2024 14:00:00", 205),
                Line(2, "05/15/2024 14:00:00", 205), Line(3, "05/16/2024 14:00:00", 205)});
    // A one-line file: the list is expected to show count 0, empty dates and devId "Unkn" for it.
    WriteLines(folder_ / "data_00000050.csv", {Line(0, "01.01.2024 00:00:00", 202)});
    // Ages 3, 1, 2 and 4 days give the "created" order, oldest first: 00000050, 00000030,
    // 00000007, 00000100.
    SetModified(folder_ / "data_00000030.csv", 3);
    SetModified(folder_ / "data_00000100.csv", 1);
    SetModified(folder_ / "data_00000007.csv", 2);
    SetModified(folder_ / "data_00000050.csv", 4);

    LogView view;
    view.SetDataFolder(Folder());
    view.show();
    ASSERT_TRUE(Listed(view));
    EXPECT_TRUE(view.FileList()->isVisible());
    EXPECT_TRUE(view.FilePanel()->Tree()->isVisible());
    const QAbstractItemModel* model = view.FileList()->model();
    // All four data files are listed, whatever their separator or date order.
    ASSERT_EQ(model->rowCount(), 4);
    QStringList captions;
    for (int c = 0; c < model->columnCount(); ++c)
        captions << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(captions, (QStringList{"serial", "count", "filename", "dataFrom", "dataInto",
                                     "created", "devId"}));

    // Read in name order, newest name on top.
    EXPECT_EQ(Serials(view), (QStringList{"00000100", "00000050", "00000030", "00000007"}));
    // Expected cells in the initial order, which is by serial with the highest on top.
    const struct {
        int row;
        QString count, dataFrom, dataTo, devId;
    } rows[] = {{0, "2", "20.06.2024", "21.06.2024", "Ther"},
                {1, "0", "", "", "Unkn"},
                {2, "3", "13.05.2024", "14.05.2024", "Viz4"},
                {3, "4", "13.05.2024", "16.05.2024", "denH"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(Cell(model, r.row, FileColumn::count), r.count);
        EXPECT_EQ(Cell(model, r.row, FileColumn::dataFrom), r.dataFrom);
        EXPECT_EQ(Cell(model, r.row, FileColumn::dataTo), r.dataTo);
        EXPECT_EQ(Cell(model, r.row, FileColumn::devId), r.devId);
    }
    // File 00000100 was modified one day ago and sits in row 0. Only the first ten characters, the
    // date part, are compared, because the time of day differs.
    const QDateTime created = QDateTime::currentDateTime().addDays(-1);
    EXPECT_EQ(Cell(model, 0, FileColumn::created).left(10), created.toString("dd.MM.yyyy"));

    // Each click: the order of the serials, and the tinted column.
    const struct {
        FileColumn click;
        QStringList serials;
        int tinted;
    } clicks[] = {
        {FileColumn::serial, {"00000007", "00000030", "00000050", "00000100"}, 0},
        {FileColumn::serial, {"00000100", "00000050", "00000030", "00000007"}, 0},
        {FileColumn::filename, {"00000100", "00000050", "00000030", "00000007"}, 0},
        {FileColumn::count, {"00000050", "00000100", "00000030", "00000007"}, 1},
        {FileColumn::created, {"00000050", "00000030", "00000007", "00000100"}, 5},
        {FileColumn::created, {"00000100", "00000007", "00000030", "00000050"}, 5},
        {FileColumn::dataFrom, {"00000050", "00000007", "00000030", "00000100"}, 3},
        {FileColumn::devId, {"00000050", "00000030", "00000100", "00000007"}, 6},
    };
    // Clicks run in sequence, so each expectation depends on the previous sort. A second click on
    // "serial" reverses the first. Clicking "filename" keeps the order and the tint on column 0.
    // "count" ascending gives 0, 2, 3, 4, that is 00000050, 00000100, 00000030, 00000007. A second
    // "created" click turns oldest-first into newest-first.
    for (const auto& c : clicks) {
        SCOPED_TRACE(static_cast<int>(c.click));
        ClickHeader(view, c.click);
        EXPECT_EQ(Serials(view), c.serials);
        // Every column of row 0 is checked: only the expected column carries the F7F7F7
        // background, and the others have none or another colour.
        for (int col = 0; col < model->columnCount(); ++col) {
            const QVariant tint = model->index(0, col).data(Qt::BackgroundRole);
            EXPECT_EQ(tint.isValid() && tint.value<QColor>() == QColor(0xF7, 0xF7, 0xF7),
                      col == c.tinted)
                << col;
        }
    }
}

TEST_F(LogViewPanelTest, AFileClickSetsTheRangeAndTheMonthControlsMoveItUntilShow) {
    // Five records spanning 30 April to 1 June, so the file covers more than one month.
    WriteLines(folder_ / "data_00000042.csv",
               {Line(0, "30.04.2024 12:00:00", 202), Line(1, "01.05.2024 12:00:00", 202),
                Line(2, "02.05.2024 12:00:00", 202), Line(3, "15.05.2024 12:00:00", 202),
                Line(4, "01.06.2024 12:00:00", 202)});
    LogView view;
    view.SetDataFolder(Folder());
    view.show();
    ASSERT_TRUE(Listed(view));
    QComboBox* month = view.Range()->MonthBox();
    // The box holds the twelve months in locale standalone names, January at index 0.
    ASSERT_EQ(month->count(), 12);
    EXPECT_EQ(month->itemText(0), QLocale().standaloneMonthName(1));
    EXPECT_EQ(month->itemText(11), QLocale().standaloneMonthName(12));
    // Before any file is chosen, the month box shows the current month.
    EXPECT_EQ(month->currentIndex(), QDate::currentDate().month() - 1);

    ASSERT_TRUE(ClickFile(view, "data_00000042.csv"));
    EXPECT_TRUE(view.DataFile().endsWith("data_00000042.csv"));
    // A file click sets From to the date of the first record and To to the date of the last.
    EXPECT_EQ(view.FromPicker()->date(), QDate(2024, 4, 30));
    EXPECT_EQ(view.ToPicker()->date(), QDate(2024, 6, 1));
    // An index of -1 means the box shows no month, because 30.04–01.06 is not one calendar month.
    EXPECT_EQ(month->currentIndex(), -1);  // longer than April
    EXPECT_EQ(view.Table()->model()->rowCount(), 5);
    // The load ended: no bar left at "0%".
    EXPECT_FALSE(view.Progress()->isVisible());

    // Choosing May moves the range, but the views keep the file's range
    // until "Show".
    month->setCurrentIndex(4);
    // QComboBox emits activated only on user interaction, not on setCurrentIndex, so the test
    // emits it itself to drive the range change.
    emit month->activated(4);
    // May becomes 1 to 31 May.
    EXPECT_EQ(view.FromPicker()->date(), QDate(2024, 5, 1));
    EXPECT_EQ(view.ToPicker()->date(), QDate(2024, 5, 31));
    // The table still holds all five records because "Show" has not been pressed.
    EXPECT_EQ(view.Table()->model()->rowCount(), 5);
    ASSERT_TRUE(Show(view));
    // Only the three records dated inside May pass the range.
    EXPECT_EQ(TableDates(view),
              (QStringList{"01.05.2024 12:00:00", "02.05.2024 12:00:00", "15.05.2024 12:00:00"}));
    EXPECT_EQ(view.Chart()->graph(0)->dataCount(), 3);
    // What is not shown is still loaded.
    EXPECT_EQ(view.Model().Records().size(), 5u);

    // prevMonth steps the month box back one month and sets April's full range.
    ASSERT_TRUE(Click(view, "prevMonth"));
    EXPECT_EQ(month->currentIndex(), 3);
    EXPECT_EQ(view.FromPicker()->date(), QDate(2024, 4, 1));
    EXPECT_EQ(view.ToPicker()->date(), QDate(2024, 4, 30));
    ASSERT_TRUE(Show(view));
    EXPECT_EQ(TableDates(view), QStringList{"30.04.2024 12:00:00"});

    // Two steps forward, April to May to June, give June's range, 1 to 30 June.
    ASSERT_TRUE(Click(view, "nextMonth"));
    ASSERT_TRUE(Click(view, "nextMonth"));
    EXPECT_EQ(month->currentIndex(), 5);
    EXPECT_EQ(view.FromPicker()->date(), QDate(2024, 6, 1));
    EXPECT_EQ(view.ToPicker()->date(), QDate(2024, 6, 30));
    ASSERT_TRUE(Show(view));
    EXPECT_EQ(TableDates(view), QStringList{"01.06.2024 12:00:00"});

    // A From picked after the To pulls the To along, and the month follows.
    view.FromPicker()->setDate(QDate(2024, 7, 10));
    // From 10 July is past To 30 June, so To is set equal to From, and the month box moves to July
    // (index 6).
    EXPECT_EQ(view.ToPicker()->date(), QDate(2024, 7, 10));
    EXPECT_EQ(month->currentIndex(), 6);
}

TEST_F(LogViewPanelTest, TheTreeListsTheChosenFolderAndAMissingDataFolderIsRefused) {
    LogView view;
    // The inner try checks the exception text and rethrows, so EXPECT_THROW still sees the
    // runtime_error.
    EXPECT_THROW(
        {
            try {
                // A folder that does not exist is refused.
                view.SetDataFolder(Folder() + "/missing");
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()),
                          "Data folder \"" + Folder().toStdString() + "/missing\" does not exist");
                throw;
            }
        },
        std::runtime_error);

    // The files are written after the refusal, and the same view is then given the real folder.
    WriteLines(folder_ / "data_00000001.csv",
               {Line(0, "13.05.2024 12:00:00", 202), Line(1, "13.05.2024 12:15:00", 202)});
    // A file in a subfolder is not listed with the parent folder's files (see the next check).
    WriteLines(folder_ / "sub" / "data_00000002.csv",
               {Line(0, "17.05.2024 12:00:00", 204), Line(1, "17.05.2024 12:15:00", 204)});
    // The window is sized so the tree has room to show the "sub" row.
    view.resize(1000, 700);
    view.SetDataFolder(Folder());
    view.show();
    ASSERT_TRUE(Listed(view));
    EXPECT_EQ(Serials(view), QStringList{"00000001"});

    QTreeView* tree = view.FilePanel()->Tree();
    auto* folders = qobject_cast<QFileSystemModel*>(tree->model());
    ASSERT_NE(folders, nullptr);
    // After SetDataFolder, the tree's current index is the data folder itself.
    EXPECT_EQ(folders->filePath(tree->currentIndex()), Folder());
    const QModelIndex sub = folders->index(Folder() + "/sub");
    // QFileSystemModel fills in its rows asynchronously, so the loop retries scrollTo until the
    // "sub" row has a valid rect.
    ASSERT_TRUE(WaitFor([&] {
        tree->scrollTo(sub);
        return tree->visualRect(sub).isValid();
    }));
    // The spy is created before the click so the filesListed emitted for "sub" is not missed.
    QSignalSpy listed(&view, &LogView::filesListed);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(sub).center());
    ASSERT_TRUE(WaitFor([&] { return !listed.isEmpty(); }));
    EXPECT_EQ(Serials(view), QStringList{"00000002"});
    // A file of the chosen folder loads from there.
    ASSERT_TRUE(ClickFile(view, "data_00000002.csv"));
    // The loaded path includes "sub", showing the file is read from the chosen folder, not the
    // data folder.
    EXPECT_TRUE(view.DataFile().endsWith("sub/data_00000002.csv"));

    // "File viewer" hides the panel and shows it again.
    QCheckBox* fileViewer = nullptr;
    // The checkbox is found by its caption. If several match, the last one wins.
    for (QCheckBox* box : view.findChildren<QCheckBox*>())
        if (box->text() == "File viewer") fileViewer = box;
    ASSERT_NE(fileViewer, nullptr);
    ASSERT_TRUE(fileViewer->isChecked());
    // Unchecking "File viewer" hides the panel.
    QTest::mouseClick(fileViewer, Qt::LeftButton);
    EXPECT_FALSE(view.FilePanel()->isVisible());
    // SetEnableViewer(true) shows the panel again and also re-checks the box.
    view.SetEnableViewer(true);
    EXPECT_TRUE(view.FilePanel()->isVisible());
    EXPECT_TRUE(fileViewer->isChecked());
}

TEST_F(LogViewPanelTest, FixTimeAsksThenWritesCopiesTheAnalysisReadsBack) {
    // Year-first dates with dots.
    WriteLines(folder_ / "data_00000011.csv",
               {Line(0, "2024.05.13 14:00:00", 202), Line(1, "2024.05.13 14:15:00", 202),
                Line(2, "2024.05.14 09:00:00", 202)});
    // Month-first dates with slashes.
    WriteLines(folder_ / "data_00000012.csv",
               {Line(0, "05/13/2024 14:00:00", 204), Line(1, "05/14/2024 14:00:00", 204)});
    // No separator in its dates: no copy, and the user is told why.
    WriteLines(folder_ / "data_00000013.csv",
               {Line(0, "2024-05-13 14:00", 202), Line(1, "2024-05-13 14:15", 202)});
    LogView view;
    view.SetQuestions(questions_);
    // The window's pattern uses nn for minutes. Copies are written in it, as "13.05.2024
    // 14:00:00".
    view.SetDateTimeFormat("dd.mm.yyyy hh:nn:ss");
    view.SetDataFolder(Folder());
    view.show();
    ASSERT_TRUE(Listed(view));

    // With a "no" answer, the batch must not start and no copy may appear.
    questions_->answer = false;
    ASSERT_TRUE(Click(view, "fixTimeButton"));
    // Exactly one question is asked per click. Its text names the data folder it exports into.
    ASSERT_EQ(questions_->asked.size(), 1u);
    EXPECT_EQ(questions_->asked[0], "Export into: " + folder_.path().string() +
                                        ": This function convert time data into time format "
                                        "from options panel");
    EXPECT_FALSE(view.Converting());
    EXPECT_FALSE(fs::exists(folder_ / "conv_data_00000011.csv"));

    // With "yes", the batch runs asynchronously, and conversionFinished marks its end.
    questions_->answer = true;
    QSignalSpy finished(&view, &LogView::conversionFinished);
    ASSERT_TRUE(Click(view, "fixTimeButton"));
    ASSERT_TRUE(WaitFor([&] { return !finished.isEmpty(); }));
    EXPECT_FALSE(view.Progress()->isVisible());
    // Files 11 and 12 were copied. File 13 was refused and reported once through `told`, with the
    // file name and the reason.
    EXPECT_EQ(view.StatusText(), "2 copies written, 1 not converted");
    ASSERT_EQ(questions_->told.size(), 1u);
    EXPECT_NE(questions_->told[0].find("data_00000013.csv: Cannot find separator"),
              std::string::npos)
        << questions_->told[0];
    EXPECT_FALSE(fs::exists(folder_ / "conv_data_00000013.csv"));

    // The copies in the window's pattern, read back by the analysis.
    const fs::path copy = folder_ / "conv_data_00000011.csv";
    // The first 22 characters are "0;" (2), the 19-character date-time, and ";" (1), giving 22.
    EXPECT_EQ(testing::ReadFile(copy).substr(0, 22), "0;13.05.2024 14:00:00;");
    // The analysis reads the copy back: 3 records spanning 13.05 14:00 to 14.05 09:00.
    const FileSummary summary = ReadFileSummary(copy);
    EXPECT_EQ(summary.count, 3);
    EXPECT_EQ(summary.dataFrom, EncodeDateTime(2024, 5, 13, 14, 0, 0));
    EXPECT_EQ(summary.dataTo, EncodeDateTime(2024, 5, 14, 9, 0, 0));
    // The month-first file's second record reads back as 14 May, with hum 801 from Line's 800 plus
    // index.
    const MeasurementColumns records = LoadDataFile(folder_ / "conv_data_00000012.csv");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.dateTime[1], EncodeDateTime(2024, 5, 14, 14, 0, 0));
    EXPECT_EQ(records.hum[1], 801);
    // Copies are no data files of the list.
    EXPECT_EQ(view.Files().size(), 3u);
}

TEST_F(LogViewPanelTest, CancelStopsFixTimeAndClosingTheWindowWhileItRunsIsSafe) {
    // Enough work that the batch is still running when the user cancels.
    constexpr int kFiles = 40;
    std::vector<std::string> lines;
    // i / 96.0 days is 15 minutes per record, so the 3000 records span 31.25 days.
    for (int i = 0; i < 3000; ++i) {
        const DateTime at = EncodeDateTime(2024, 1, 1, 0, 0, 0) + i / 96.0;
        lines.push_back(Line(i, FormatDateTime("dd.mm.yyyy hh:nn:ss", at), 202));
    }
    // The names run from data_10000000.csv to data_10000039.csv, all with eight-digit serials.
    for (int f = 0; f < kFiles; ++f)
        WriteLines(folder_ / ("data_" + std::to_string(10000000 + f) + ".csv"), lines);
    // Counts files whose names start with conv_ (rfind at position 0 is a prefix test).
    const auto copies = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(folder_.path()))
            n += entry.path().filename().string().rfind("conv_", 0) == 0;
        return n;
    };

    auto view = std::make_unique<LogView>();
    view->SetQuestions(questions_);
    view->SetDataFolder(Folder());
    view->show();
    ASSERT_TRUE(Listed(*view));
    questions_->answer = true;
    QSignalSpy finished(view.get(), &LogView::conversionFinished);
    // The user cancels as soon as the batch shows its first file.
    const QMetaObject::Connection cancelling =
        QObject::connect(view->FilePanel(), &LogViewFilePanel::progress, view.get(),
                         [&] { Click(*view, "cancelButton"); });
    ASSERT_TRUE(Click(*view, "fixTimeButton"));
    // Converting() is already true when the click returns, so the batch runs after it.
    EXPECT_TRUE(view->Converting());
    EXPECT_TRUE(view->Progress()->isVisible());
    EXPECT_TRUE(view->findChild<QPushButton*>("cancelButton")->isVisible());
    ASSERT_TRUE(WaitFor([&] { return !finished.isEmpty(); }));
    // A cancelled batch appends "(cancelled)" to the status. It writes fewer than 40 copies and
    // hides the cancel button.
    EXPECT_TRUE(view->StatusText().endsWith("(cancelled)")) << view->StatusText().toStdString();
    EXPECT_LT(copies(), kFiles);
    EXPECT_FALSE(view->findChild<QPushButton*>("cancelButton")->isVisible());
    EXPECT_TRUE(questions_->told.empty());

    // Closed, then gone, in the middle of a batch: it stops and nothing is
    // left running.
    QObject::disconnect(cancelling);
    ASSERT_TRUE(Click(*view, "fixTimeButton"));
    ASSERT_TRUE(view->Converting());
    // The window is closed and destroyed while the batch is still running.
    view->close();
    view.reset();
    // Counted after destruction: fewer than 40 copies means the batch did not run to the end.
    EXPECT_LT(copies(), kFiles);
}

// A summer and a winter date, each shown with its own offset.
TEST_F(LogViewPanelTest, ShowLocalTimeUsesTheOffsetOfEachDate) {
    // The zone database when installed, else the same rules written out.
    const bool zoneDatabase = fs::exists("/usr/share/zoneinfo/Europe/Prague");
    // The POSIX rule reads CET at UTC+1 and CEST in summer, from the last Sunday of March to the
    // last Sunday of October at 03:00.
    auto tz = std::make_unique<testing::ScopedEnv>(
        "TZ", zoneDatabase ? "Europe/Prague" : "CET-1CEST,M3.5.0,M10.5.0/3");
    // tzset makes the C library re-read TZ after the change.
    tzset();
    const fs::path file = folder_ / "data_00000042.csv";
    WriteLines(file, {Line(0, "15.01.2024 12:00:00", 202), Line(1, "15.07.2024 12:00:00", 202)});
    LogView view;
    view.show();
    QSignalSpy loaded(&view, &LogView::fileLoaded);
    // OpenFile loads a file directly; no data folder is set.
    view.OpenFile(QString::fromStdString(file.string()));
    ASSERT_TRUE(WaitFor([&] { return !loaded.isEmpty(); }));
    EXPECT_EQ(TableDates(view), (QStringList{"15.01.2024 12:00:00", "15.07.2024 12:00:00"}));

    QCheckBox* box = view.findChild<QCheckBox*>("localTimeBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Show Local time");
    QTest::mouseClick(box, Qt::LeftButton);
    // The stored times are UTC. January gains one hour (13:00) and July two (14:00), each from
    // that date's own offset.
    EXPECT_EQ(TableDates(view), (QStringList{"15.01.2024 13:00:00", "15.07.2024 14:00:00"}));
    QTest::mouseClick(box, Qt::LeftButton);
    // A second click restores the stored times.
    EXPECT_EQ(TableDates(view), (QStringList{"15.01.2024 12:00:00", "15.07.2024 12:00:00"}));
    // The original TZ is restored, and tzset applied again, so later tests see the original zone.
    tz.reset();
    tzset();
}

}  // namespace
}  // namespace vizmo
