#pragma once

#include <QWidget>

#include "protocol/Records.h"

class QCheckBox;
class QComboBox;
class QCPGraph;
class QCustomPlot;
class QLineEdit;
class QPushButton;
class QTimer;

namespace vizmo {

class Configuration;
class Worker;

// The Utility tab of the test bench: a logger's temperatures and calibrated
// moisture drawn live, second by second, while the worker runs its humidity
// test loop. New points always enter at the right edge of a window of fixed
// width that moves on with the elapsed time.
class UtilityTab : public QWidget {
    Q_OBJECT
  public:
    // The live graph's period.
    static constexpr int kTickMs = 100;
    // Seconds of history kept beyond what the axis can show, so a test bench
    // left running for days keeps a bounded chart.
    static constexpr double kHistoryMargin = 30;
    // The widest axis of the width list.
    static constexpr double kWidestAxis = 120;

    explicit UtilityTab(QWidget* parent = nullptr);

    // Takes the start values (width, "Measure temperature") from the
    // configuration; the graph itself stays still until the tab is shown.
    void Bind(Configuration& ini, Worker* worker);
    void ForgetWorker() { worker_ = nullptr; }

    // The Utility tab shown: the test's start values into the worker, a
    // fresh graph, the worker into its humidity test loop.
    void StartHumidityTest();
    void ResetLiveGraph();
    void AddLivePoint(const Measurement& record);
    // The start/stop button.
    void ToggleLiveGraph();
    // The worker's report that a logger answered: a stopped graph starts, a
    // running one runs on.
    void LoggerArrived();
    // The tab left or the window closing: the graph stays as it is.
    void StopLiveGraph();
    // One period of the live graph: the axis moves on and the worker's
    // latest values are drawn.
    void LiveGraphTick();

    bool LiveGraphRunning() const;
    double ElapsedSeconds() const { return artTime_; }
    double AxisIncrement() const { return utilInterval_; }
    QCustomPlot* Chart() const { return chart_; }
    // "T1", "T2", "T3", "Humidity/AD".
    QCPGraph* Series(int index) const;
    QComboBox* WidthList() const { return widthList_; }
    QPushButton* StartStopButton() const { return startStop_; }
    QCheckBox* MeasureTemperatureBox() const { return measureTemperature_; }
    QLineEdit* WidthEdit() const { return widthEdit_; }

  signals:
    // Every period of the live graph, for the window's clocks.
    void liveTick();

  private:
    // The width list's entry `index` (another value gives width 0).
    void ChooseWidth(int index);
    // Axis increment and the worker's reading count for a width; false for a
    // width the list does not offer.
    bool ApplyWidthSteps(int width);
    void ShowTemperatures(bool shown);
    void ShowRunning();
    int Width() const;
    void SetWidth(int width);
    void SetBottomAxis();

    Configuration* ini_ = nullptr;
    Worker* worker_ = nullptr;
    double artTime_ = 0;
    double utilInterval_ = 1;

    QCustomPlot* chart_ = nullptr;
    QComboBox* widthList_ = nullptr;
    QPushButton* startStop_ = nullptr;
    QCheckBox* measureTemperature_ = nullptr;
    QLineEdit* widthEdit_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace vizmo
