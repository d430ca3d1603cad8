// The NBIOT tab against the simulated NB-IoT logger: the diagnostic list,
// the head file, the status group, and the announcement sent through the
// worker while the window goes on.

#include <QAbstractItemModelTester>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <string>

#include "app/window/InfoTab.h"
#include "app/window/NbIotTab.h"
#include "app/window/tests/WindowTestSupport.h"
#include "store/DataStore.h"

namespace vizmo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using windowtest::WaitFor;

// Fixture over the simulated window. Its two helpers read results by caption and find the written
// head file, so the checks do not depend on row positions, or on file names beyond a prefix.
class NbIotTabTest : public windowtest::SimulatedWindowTest {
  protected:
    // The logger's second diagnostic page: slot 0001, attempt 03, reason 00,
    // then the bookmark of the last transmission, 1A2B, where the page ends.
    static constexpr const char* kPageOne = "/1=000103001A2B";

    static QString Value(const QTreeWidget& list, const QString& caption) {
        // Finds the rows whose first column equals the caption exactly and returns the second
        // column of the single match. A missing or repeated caption yields a text such as "(0
        // rows)" or "(2 rows)", so an EXPECT_EQ shows the count.
        const auto items = list.findItems(caption, Qt::MatchExactly, 0);
        return items.size() == 1 ? items[0]->text(1) : QString("(%1 rows)").arg(items.size());
    }

    // Walks the folder and all its subfolders and returns the first file whose name starts with
    // "head"; rfind at position 0 is a prefix test. With several such files the iteration order
    // decides which one is returned, and an empty path means none was found.
    static fs::path HeadFile(const fs::path& folder) {
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().filename().string().rfind("head", 0) == 0) return entry.path();
        return {};
    }
};

TEST_F(NbIotTabTest, AnNbIotLoggerFillsTheDiagnosticListTheHeadFileAndTheStatus) {
    // The configuration is written before Open so the window reads it when it starts.
    testing::WriteFile(ConfigFile(), "[OPTIONS]\r\nF97=1\r\nSetTimeSetup=0\r\n");
    const auto window = Open("nbiot");
    sim::LoggerConfig logger;
    // Inside WithLogger the simulated logger answers "/1" with kPageOne. Its configuration is
    // copied out so the serial and modem status can be compared after the callback returns.
    WithLogger([&](sim::Logger& l) {
        l.SetCommand("/1",
                     [](sim::Logger&, const std::string&) { return sim::TextReply(kPageOne); });
        logger = l.Config();
    });
    NbIotTab& tab = window->NbIot();
    QTreeWidget& list = *tab.DiagnosticList();
    // All four pages read: the radio page is the last.
    ASSERT_TRUE(WaitFor([&] {
        return !Value(list, "nb_qcsq").isEmpty() && list.topLevelItemCount();
    })) << window->Info().Memo().toStdString();
    EXPECT_TRUE(window->TabShown("NBIOT"));

    const char* const captions[] = {
        "qlt_status",    "qlt_bookm",        "qlt_id",       "qlt_days",        "qlt_days_LO",
        "qlt_led",       "qlt_bat",          "nb_slot",      "nb_attempt",      "nb_reason",
        "nb_bookm",      "nb_closem",        "nb_emergday",  "nb_finalday",     "nb_qccid",
        "nb_sign",       "nb_battery",       "nb_packet",    "nb_operator",     "nb_startups",
        "nb_broadcastw", "nb_broadcastw_LO", "nb_broadcast", "nb_broadcast_LO", "nb_tracking",
        "nb_eutran",     "nb_qcsq",          "nb_rsrp",      "nb_sinr",         "nb_rsrq"};
    // The list holds exactly these thirty captions in this order; the loop compares each row by
    // index and prints the index on a mismatch.
    ASSERT_EQ(list.topLevelItemCount(), int(std::size(captions)));
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        EXPECT_EQ(list.topLevelItem(i)->text(0).toStdString(), captions[i]) << i;

    // Bookmarks are hexadecimal and say so; the signal quality shows its
    // parts (RSRP, SINR, RSRQ), not the packed value.
    EXPECT_EQ(Value(list, "nb_bookm"), "$1A2B");
    // The page ends after the bookmark, so the closing bookmark has no digits and shows only the
    // "$" marker.
    EXPECT_EQ(Value(list, "nb_closem"), "$");
    EXPECT_EQ(Value(list, "nb_slot"), "0001");
    // The identifier row shows the serial of the simulated logger copied above.
    EXPECT_EQ(Value(list, "qlt_id").toStdString(), logger.serial);
    EXPECT_EQ(Value(list, "qlt_days_LO"), "300");
    EXPECT_EQ(Value(list, "nb_broadcast_LO"), "10000");
    // The packed value keeps its own row beside its three parts.
    EXPECT_EQ(Value(list, "nb_qcsq"), "09050012");
    EXPECT_EQ(Value(list, "nb_rsrp"), "-90");
    EXPECT_EQ(Value(list, "nb_sinr"), "80");
    EXPECT_EQ(Value(list, "nb_rsrq"), "-12");

    // The head file: the value without "$", under the head names, for this
    // logger's serial.
    const fs::path head = HeadFile(folder_ / "program");
    ASSERT_FALSE(head.empty());
    // The file name carries the serial, so a file written for another logger would not match.
    EXPECT_NE(head.filename().string().find(logger.serial), std::string::npos) << head;
    const std::string lines = testing::ReadFile(head);
    // Each entry is a "name;value" line ended by CR LF. The 0001 of the nb_slot row is found under
    // nb_slo, and the 10000 of nb_broadcast_LO under nb_broadcast_ok.
    for (const char* line : {"nb_bookm;1A2B\r\n", "nb_slo;0001\r\n", "nb_broadcast_ok;10000\r\n",
                             "qlt_days_LO;300\r\n", "nb_rsrq;-12\r\n"})
        EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
    // The list caption must not appear, showing that the head name replaces it rather than joining
    // it.
    EXPECT_EQ(lines.find("nb_slot;"), std::string::npos);

    // The modem status and its transmission window.
    EXPECT_EQ(tab.FullTelegram()->text().toStdString(), logger.nbStatus);
    EXPECT_EQ(tab.StatusText()->text(), "Paperclip wait");
    EXPECT_EQ(tab.StartDate()->date(), QDate(2024, 3, 1));
    EXPECT_EQ(tab.StopDate()->date(), QDate(2024, 12, 31));
}

TEST_F(NbIotTabTest, SendIdAnnouncesTheLoggerWithoutHoldingTheWindowButNotDuringADownload) {
    testing::WriteFile(ConfigFile(), "[OPTIONS]\r\nF97=1\r\nSetTimeSetup=0\r\n");
    // Open fills in the worker pointer so the test can read and force its device state.
    Worker* worker = nullptr;
    const auto window = Open("nbiot", &worker);
    ASSERT_NE(worker, nullptr);
    NbIotTab& tab = window->NbIot();
    // Waiting for the first diagnostic rows lets the start-up reading finish before the button is
    // tried.
    ASSERT_TRUE(WaitFor([&] { return tab.DiagnosticList()->topLevelItemCount() > 0; }))
        << window->Info().Memo().toStdString();
    window->ShowTab("NBIOT");
    ASSERT_EQ(window->CurrentTab(), "NBIOT");
    // Counts every "J" the simulated logger has heard so far; the count is taken inside WithLogger
    // and returned after it.
    const auto heardJ = [&] {
        std::size_t count = 0;
        WithLogger([&](sim::Logger& l) {
            count = std::size_t(std::count(l.Heard().begin(), l.Heard().end(), "J"));
        });
        return count;
    };
    QPushButton& send = *tab.SendIdButton();

    // While the worker downloads, the button does nothing.
    const DeviceState before = worker->DevState();
    // The forced download state makes the click a no-op: nothing is pending, the button stays
    // enabled, and 300 ms later the logger has heard no "J".
    worker->SetDevState(DeviceState::tReadData);
    send.click();
    EXPECT_FALSE(tab.CommandPending());
    EXPECT_TRUE(send.isEnabled());
    QTest::qWait(300);
    EXPECT_EQ(heardJ(), 0u);
    // Restoring the saved state lets the second click go through.
    worker->SetDevState(before);

    // The click returns at once; the button stays grey until the answer.
    QElapsedTimer clicked;
    clicked.start();
    send.click();
    // Under 200 ms shows the click only hands the command to the worker; the reply comes later,
    // and the button stays disabled while CommandPending is true.
    EXPECT_LT(clicked.elapsed(), 200);
    EXPECT_TRUE(tab.CommandPending());
    EXPECT_FALSE(send.isEnabled());
    ASSERT_TRUE(WaitFor([&] { return send.isEnabled(); }, 10s));
    // Exactly one, because the refused click sent nothing.
    EXPECT_EQ(heardJ(), 1u);
    EXPECT_EQ(tab.AnswerEdit()->text(), "@J=OK");
    // The answer is also written to the Info tab's memo.
    EXPECT_TRUE(window->Info().Memo().contains("@J=OK"));
}

// Without a window, the tab is bound to a bare data store. The model tester checks every model
// change and aborts the test on the first broken rule.
TEST(DiagnosticTraceModelTest, ShowsTheTraceTableWithItsCaptionsAndWidths) {
    DataStore data;
    NbIotTab tab;
    tab.Bind(data, nullptr);
    QAbstractItemModelTester tester(tab.TraceModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    DiagnosticRow full;
    full.datetime = EncodeDateTime(2024, 5, 6, 7, 8, 9, 0);
    full.chunk = "20EE0102";
    full.code = "EE";
    full.slot = "03";
    full.packet = 12;
    full.attempt = 2;
    full.reason = 5;
    full.rnb = 1;
    full.broadCast = 7;
    full.statusMsg = "sent";
    DiagnosticRow bare;
    bare.datetime = EncodeDateTime(2024, 5, 6, 8, 0, 0, 0);
    bare.code = "F0";
    data.WithDiagnosticTable([&](auto& table) {
        table.Append(full);
        table.Append(bare);
    });
    // What the worker adds shows when the grid is taken again.
    EXPECT_EQ(tab.TraceModel()->rowCount(), 0);
    tab.RefreshTraces();

    const QAbstractItemModel& model = *tab.TraceModel();
    ASSERT_EQ(model.rowCount(), 2);
    const QStringList captions = {"datetime", "raw",    "code", "slot",   "packet",
                                  "attempt",  "reason", "rnb",  "brdcst", "statusMsg"};
    // Pixel widths the view sets per column, in caption order.
    const int widths[] = {115, 86, 31, 30, 40, 46, 40, 30, 39, 150};
    ASSERT_EQ(model.columnCount(), captions.size());
    for (int c = 0; c < model.columnCount(); ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), captions[c]);
        EXPECT_EQ(tab.TraceView()->columnWidth(c), widths[c]) << c;
    }
    const auto cell = [&](int row, int column) {
        return model.data(model.index(row, column)).toString().toStdString();
    };
    // Dates show as year.month.day hour:minute:second.
    EXPECT_EQ(cell(0, 0), "2024.05.06 07:08:09");
    const char* const expected[] = {"20EE0102", "EE", "03", "12", "2", "5", "1", "7", "sent"};
    // Columns 1 to 9 of the full row in order; numbers become plain decimal text.
    for (int c = 1; c < 10; ++c) EXPECT_EQ(cell(0, c), expected[c - 1]) << c;
    // Fields a chunk does not carry stay empty, not 0.
    EXPECT_EQ(cell(1, 2), "F0");
    // The bare row set only its date and code, so columns 3 to 9 are empty strings.
    for (int c = 3; c < 10; ++c) EXPECT_EQ(cell(1, c), "") << c;
    // The trace grid cannot be edited.
    EXPECT_TRUE(tab.TraceView()->editTriggers() == QAbstractItemView::NoEditTriggers);
}

}  // namespace
}  // namespace vizmo
