// The Utility tab's live graph on the simulated test bench: the moving
// window of the chosen width, the series drawn from what the worker reads,
// the temperature switch and its saved setting, and a bounded history.

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "app/window/InfoTab.h"
#include "app/window/UtilityTab.h"
#include "app/window/tests/WindowTestSupport.h"
#include "protocol/FieldReaders.h"
#include "viewer/Calibration.h"

namespace vizmo {
namespace {

using namespace std::chrono_literals;
using windowtest::WaitFor;

class UtilityTabTest : public windowtest::SimulatedWindowTest {
  protected:
    static double TickStep(const UtilityTab& tab) {
        const auto ticker = tab.Chart()->xAxis->ticker().dynamicCast<QCPAxisTickerFixed>();
        return ticker ? ticker->tickStep() : -1;
    }
    static double LastKey(const QCPGraph& g) {
        return g.dataCount() ? (g.data()->constEnd() - 1)->key : -1;
    }
    static double LastValue(const QCPGraph& g) {
        return g.dataCount() ? (g.data()->constEnd() - 1)->value : -1;
    }
};

TEST_F(UtilityTabTest, TheChosenWidthSetsTheAxisAndNewPointsEnterAtItsRightEdge) {
    const auto window = Open("soil4");
    UtilityTab& tab = window->Utility();
    QComboBox& widths = *tab.WidthList();
    // A width the list does not offer (500 s by default) shows its first
    // entry and ticks every second.
    EXPECT_EQ(widths.currentText(), "15");
    EXPECT_EQ(window->Config().HumidityTestW, 500);
    EXPECT_EQ(TickStep(tab), 1);

    window->ShowTab("Utility");
    ASSERT_TRUE(tab.LiveGraphRunning());
    const struct {
        Qt::Key key;
        QString entry;
        double span, step;
        int readingCount;
    } steps[] = {{Qt::Key_Down, "60", 60, 5, 60},
                 {Qt::Key_Down, "120", 120, 15, 120},
                 {Qt::Key_Home, "15", 15, 1, 1}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.entry.toStdString());
        widths.setFocus();
        QTest::keyClick(&widths, s.key);
        ASSERT_EQ(widths.currentText(), s.entry);
        EXPECT_EQ(window->Config().HumidityTestW, int(s.span));
        EXPECT_EQ(window->CurrentWorkerSettings().HumidityTestCount, s.readingCount);
        // The graph starts again at 0 with the new width.
        EXPECT_LT(tab.ElapsedSeconds(), 0.5);
        ASSERT_TRUE(WaitFor([&] { return tab.Series(3)->dataCount() >= 5; }, 5s));
        const QCPRange x = tab.Chart()->xAxis->range();
        EXPECT_DOUBLE_EQ(x.size(), s.span);
        EXPECT_DOUBLE_EQ(TickStep(tab), s.step);
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(LastKey(*tab.Series(i)), x.upper) << i;
    }

    // Once the loop has read the logger, the series draw its temperatures and
    // its moisture count as the calibration converts it, in per cent.
    sim::LoggerConfig logger;
    WithLogger([&](sim::Logger& l) { logger = l.Config(); });
    Measurement expected;
    expected.hum = logger.moisture;
    Calib().ConvertMeasurement(expected);
    ASSERT_GT(expected.v_full, 0);
    ASSERT_TRUE(WaitFor([&] { return LastValue(*tab.Series(0)) == TempFromCode(logger.t1); }, 10s))
        << LastValue(*tab.Series(0)) << "\n"
        << window->Info().Memo().toStdString();
    EXPECT_EQ(LastValue(*tab.Series(1)), TempFromCode(logger.t2));
    EXPECT_EQ(LastValue(*tab.Series(2)), TempFromCode(logger.t3));
    ASSERT_TRUE(WaitFor(
        [&] { return std::abs(LastValue(*tab.Series(3)) - 100 * expected.v_full) < 1e-9; }, 5s))
        << LastValue(*tab.Series(3));

    // The chart: three temperatures on 0 ... 40, the moisture on 0 ... 100.
    const char* const names[] = {"T1", "T2", "T3", "Humidity/AD"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tab.Series(i)->name(), names[i]);
        QCPAxis* axis = tab.Series(i)->valueAxis();
        EXPECT_EQ(axis->range(), i < 3 ? QCPRange(0, 40) : QCPRange(0, 100)) << i;
    }
    EXPECT_EQ(tab.Series(3)->pen().color(), QColor(128, 0, 0));
    EXPECT_EQ(tab.Series(3)->pen().width(), 2);
}

TEST_F(UtilityTabTest, MeasureTemperatureShowsTheTemperaturesAndIsSavedOnClosing) {
    const struct {
        const char* ptemp;
        bool startsTicked;
    } cases[] = {{"1", true}, {"0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ptemp);
        testing::WriteFile(ConfigFile(), std::string("[OPTIONS]\r\nPTEMP=") + c.ptemp + "\r\n");
        auto window = Open("soil4");
        UtilityTab& tab = window->Utility();
        QCheckBox& box = *tab.MeasureTemperatureBox();
        EXPECT_EQ(box.isChecked(), c.startsTicked);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(tab.Series(i)->visible(), c.startsTicked) << i;
        window->ShowTab("Utility");

        box.click();
        const bool ticked = !c.startsTicked;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(tab.Series(i)->visible(), ticked) << i;
        EXPECT_TRUE(tab.Series(3)->visible());
        EXPECT_EQ(window->CurrentWorkerSettings().HumidityTestTemperature, ticked);
        window->close();
        const std::string saved = testing::ReadFile(ConfigFile());
        EXPECT_NE(saved.find(ticked ? "PTEMP=1" : "PTEMP=0"), std::string::npos) << saved;
        EXPECT_FALSE(tab.LiveGraphRunning());
    }
}

TEST_F(UtilityTabTest, TheSeriesStayBoundedAfterALongRun) {
    testing::WriteFile(ConfigFile(), "[OPTIONS]\r\nPTW=60\r\n");
    const auto window = Open("soil4");
    UtilityTab& tab = window->Utility();
    window->ShowTab("Utility");
    // Two hours of ticks, one after another.
    tab.StopLiveGraph();
    for (int i = 0; i < 72000; ++i) tab.LiveGraphTick();
    EXPECT_NEAR(tab.ElapsedSeconds(), 7200, 1e-6);
    const QCPRange x = tab.Chart()->xAxis->range();
    const double kept = UtilityTab::kWidestAxis + UtilityTab::kHistoryMargin;
    for (int i = 0; i < 4; ++i) {
        const QCPGraph& g = *tab.Series(i);
        EXPECT_LE(g.dataCount(), int(kept / 0.1) + 2) << i;
        // Still all the window shows, from its left edge to its right.
        EXPECT_LE(g.data()->constBegin()->key, x.lower) << i;
        EXPECT_DOUBLE_EQ(LastKey(g), x.upper) << i;
    }
}

TEST_F(UtilityTabTest, ALoggersArrivalLeavesTheGraphRunningAndOnlyTheButtonStopsIt) {
    const auto window = Open("soil4");
    UtilityTab& tab = window->Utility();
    QPushButton& button = *tab.StartStopButton();
    EXPECT_EQ(button.text(), ".....");
    sim::LoggerConfig logger;
    WithLogger([&](sim::Logger& l) { logger = l.Config(); });

    // The logger on the bench answers while the graph runs: it runs on and
    // draws what the logger read.
    window->ShowTab("Utility");
    EXPECT_EQ(button.text(), "Running");
    ASSERT_TRUE(WaitFor([&] { return LastValue(*tab.Series(0)) == TempFromCode(logger.t1); }, 10s))
        << window->Info().Memo().toStdString();
    QTest::qWait(300);
    EXPECT_EQ(button.text(), "Running");
    EXPECT_TRUE(tab.LiveGraphRunning());

    // The button stops and starts it.
    button.click();
    EXPECT_EQ(button.text(), "Stopped");
    const double stoppedAt = tab.ElapsedSeconds();
    QTest::qWait(300);
    EXPECT_EQ(tab.ElapsedSeconds(), stoppedAt);
    button.click();
    EXPECT_EQ(button.text(), "Running");
    ASSERT_TRUE(WaitFor([&] { return tab.ElapsedSeconds() > stoppedAt + 0.25; }, 5s));

    // A logger put on the bench while the graph is stopped starts it.
    window->ShowTab("Info");
    EXPECT_FALSE(tab.LiveGraphRunning());
    EXPECT_EQ(button.text(), "Stopped");
    sim::TheBus().DetachLogger(0);
    window->ShowTab("Utility");
    button.click();
    EXPECT_EQ(button.text(), "Stopped");
    QTest::qWait(200);
    sim::TheBus().AttachLogger(0, logger);
    EXPECT_TRUE(WaitFor([&] { return button.text() == "Running"; }, 10s))
        << window->Info().Memo().toStdString();
}

}  // namespace
}  // namespace vizmo
