/*
 * Builds the Utility tab's controls and a four-series chart. T1 to T3 are drawn against the left
 * axis (0 to 40 °C) and the moisture against the right axis (0 to 100 %). A QTimer drives it every
 * kTickMs. Each tick moves the bottom axis to [artTime_, artTime_ + Width()] and plots the
 * worker's latest Measurement, after Calib() has converted it, at that window's right edge. It
 * then advances artTime_ and copies it into the worker's ArtTime setting. The width lives in the
 * configuration's HumidityTestW, and choosing it also sets the tick step and the worker's
 * HumidityTestCount.
 */
#include "app/window/UtilityTab.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Configuration.h"
#include "viewer/Calibration.h"
#include "worker/Worker.h"

namespace vizmo {

namespace {

// The graphs are created in this order, so these indices are the graph indices; index 3 is the one
// on the right axis.
constexpr const char* kSeriesNames[] = {"T1", "T2", "T3", "Humidity/AD"};
constexpr int kHumiditySeries = 3;
// Bind and ChooseWidth map between these entries and list indices; every entry also has a row in
// kSteps.
const int kWidths[] = {15, 60, 120};

// The axis increment and the worker's reading count of each width: the
// wider the window, the coarser the ticks, and the longer the worker reads
// the moisture alone before it reads the temperatures again.
struct WidthSteps {
    int width;
    double increment;
    int readingCount;
};
// Choosing 60 s, for example, gives ticks every 5 s and a worker reading count of 60.
constexpr WidthSteps kSteps[] = {{15, 1, 1}, {60, 5, 60}, {120, 15, 120}};

}  // namespace

UtilityTab::UtilityTab(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel("Width/sec"));
    widthList_ = new QComboBox;
    widthList_->setObjectName("widthList");
    for (int w : kWidths) widthList_->addItem(QString::number(w));
    controls->addWidget(widthList_);
    // The placeholder stays until ShowRunning writes "Running" or "Stopped".
    startStop_ = new QPushButton(".....");
    startStop_->setObjectName("liveStartStop");
    controls->addWidget(startStop_);
    measureTemperature_ = new QCheckBox("Measure temperature");
    measureTemperature_->setObjectName("measureTemperature");
    controls->addWidget(measureTemperature_);
    // For the bench: any width, typed.
    widthEdit_ = new QLineEdit("200");
    widthEdit_->setObjectName("widthEdit");
    widthEdit_->setVisible(false);
    controls->addWidget(widthEdit_);
    controls->addStretch(1);
    layout->addLayout(controls);

    chart_ = new QCustomPlot;
    chart_->setObjectName("liveChart");
    chart_->yAxis2->setVisible(true);
    chart_->xAxis->setLabel("s");
    chart_->yAxis->setLabel(QString(QChar(0x00B0)) + "C");
    chart_->yAxis2->setLabel("%");
    const QColor colours[] = {Qt::blue, Qt::darkGreen, QColor(255, 128, 0), QColor(128, 0, 0)};
    for (int i = 0; i < 4; ++i) {
        QCPGraph* graph =
            chart_->addGraph(chart_->xAxis, i == kHumiditySeries ? chart_->yAxis2 : chart_->yAxis);
        graph->setName(kSeriesNames[i]);
        QPen pen(colours[i]);
        pen.setWidth(i == kHumiditySeries ? 2 : 1);
        graph->setPen(pen);
    }
    // A fixed ticker, so SetBottomAxis can cast it back and set the step.
    chart_->xAxis->setTicker(QSharedPointer<QCPAxisTickerFixed>::create());
    chart_->legend->setVisible(true);
    chart_->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    chart_->yAxis->setRange(0, 40);
    chart_->yAxis2->setRange(0, 100);
    layout->addWidget(chart_, 1);

    timer_ = new QTimer(this);
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, &UtilityTab::LiveGraphTick);

    connect(widthList_, &QComboBox::activated, this, &UtilityTab::ChooseWidth);
    connect(startStop_, &QPushButton::clicked, this, &UtilityTab::ToggleLiveGraph);
    // The choice goes to three places: the worker's live setting, the configuration, and the
    // visibility of the temperature series.
    connect(measureTemperature_, &QCheckBox::clicked, this, [this](bool on) {
        if (worker_)
            worker_->ModifySettings([on](WorkerSettings& s) { s.HumidityTestTemperature = on; });
        if (ini_) ini_->HumidityTestTemp = on ? 1 : 0;
        ShowTemperatures(on);
    });
    connect(widthEdit_, &QLineEdit::returnPressed, this, [this] {
        bool ok = false;
        const int width = widthEdit_->text().trimmed().toInt(&ok);
        // A width that is no whole number of seconds is not taken.
        if (!ok || width <= 0) return;
        SetWidth(width);
        ResetLiveGraph();
    });
}

void UtilityTab::Bind(Configuration& ini, Worker* worker) {
    ini_ = &ini;
    worker_ = worker;
    widthEdit_->setText(QString::number(ini.HumidityTestW));
    // A configured width the list lacks, for example 200, shows the first entry (15) in the list
    // while the edit shows 200 and the tick step is 1.
    const auto entry = std::find(std::begin(kWidths), std::end(kWidths), ini.HumidityTestW);
    widthList_->setCurrentIndex(entry == std::end(kWidths) ? 0 : int(entry - std::begin(kWidths)));
    // worker_ is already set at this point, so the reading count of a listed width reaches the
    // worker.
    if (!ApplyWidthSteps(ini.HumidityTestW)) utilInterval_ = 1;
    SetBottomAxis();
    measureTemperature_->setChecked(ini.HumidityTestTemp > 0);
    ShowTemperatures(ini.HumidityTestTemp > 0);
}

int UtilityTab::Width() const {
    // Zero before Bind.
    return ini_ ? ini_->HumidityTestW : 0;
}

void UtilityTab::SetWidth(int width) {
    if (ini_) ini_->HumidityTestW = width;
}

bool UtilityTab::ApplyWidthSteps(int width) {
    for (const WidthSteps& s : kSteps) {
        if (s.width != width) continue;
        utilInterval_ = s.increment;
        if (worker_)
            worker_->ModifySettings(
                [&](WorkerSettings& settings) { settings.HumidityTestCount = s.readingCount; });
        return true;
    }
    return false;
}

void UtilityTab::ChooseWidth(int index) {
    // An index outside the list gives width 0: the tick step is 1 and the axis spans no time.
    const int width = index >= 0 && index < int(std::size(kWidths)) ? kWidths[index] : 0;
    if (!ApplyWidthSteps(width)) utilInterval_ = 1;
    SetWidth(width);
    ResetLiveGraph();
}

void UtilityTab::ShowTemperatures(bool shown) {
    // Only the three temperature series; the moisture series always stays visible.
    for (int i = 0; i < kHumiditySeries; ++i) chart_->graph(i)->setVisible(shown);
    chart_->replot(QCustomPlot::rpQueuedReplot);
}

void UtilityTab::SetBottomAxis() {
    chart_->xAxis->setRange(artTime_, artTime_ + Width());
    auto ticker = chart_->xAxis->ticker().dynamicCast<QCPAxisTickerFixed>();
    // dynamicCast yields null if the ticker is not a QCPAxisTickerFixed, and the step is then left
    // as it was.
    if (ticker) ticker->setTickStep(utilInterval_);
}

void UtilityTab::StartHumidityTest() {
    if (worker_ && ini_) {
        // The test starts from the bench's reference values until the logger
        // has been read.
        Measurement info = worker_->Info();
        info.t1 = ini_->HumidityTestT1;
        info.t2 = ini_->HumidityTestT2;
        info.t3 = ini_->HumidityTestT3;
        info.hum = ini_->HumidityTestHum;
        worker_->SetInfo(info);
    }
    ResetLiveGraph();
    ShowRunning();
    if (worker_) {
        worker_->SetLoopType(LoopType::ltHumLoop);
        worker_->SetDevState(DeviceState::tTerminated);
    }
}

void UtilityTab::ResetLiveGraph() {
    // Stopping before starting again means the first point after a reset comes a full period
    // later, and the axes return to their default ranges.
    timer_->stop();
    for (int i = 0; i < chart_->graphCount(); ++i) chart_->graph(i)->data()->clear();
    artTime_ = 0;
    // Keeps the worker's ArtTime equal to artTime_, as every tick does.
    if (worker_) worker_->ModifySettings([](WorkerSettings& s) { s.ArtTime = 0; });
    chart_->yAxis2->setRange(0, 100);
    chart_->yAxis->setRange(0, 40);
    SetBottomAxis();
    chart_->replot(QCustomPlot::rpQueuedReplot);
    timer_->start();
}

void UtilityTab::AddLivePoint(const Measurement& record) {
    Measurement converted = record;
    Calib().ConvertMeasurement(converted);
    // With Width 60 and artTime_ 12.3, x is 72.3, the right end of the axis [12.3, 72.3] that the
    // tick has just set.
    const double x = Width() + artTime_;
    chart_->graph(0)->addData(x, converted.t1);
    chart_->graph(1)->addData(x, converted.t2);
    chart_->graph(2)->addData(x, converted.t3);
    // v_full is scaled by 100 to fit the 0 to 100 % axis.
    chart_->graph(kHumiditySeries)->addData(x, 100 * converted.v_full);
    // Points that have left the window on the left are never seen again.
    const double keep = std::max<double>(Width(), kWidestAxis) + kHistoryMargin;
    for (int i = 0; i < chart_->graphCount(); ++i) chart_->graph(i)->data()->removeBefore(x - keep);
}

void UtilityTab::LiveGraphTick() {
    emit liveTick();
    // The axis moves before artTime_ advances, so the new point lands on the current right edge.
    SetBottomAxis();
    if (worker_) AddLivePoint(worker_->Info());
    // artTime_ counts ticks times 0.1 s, not clock time.
    artTime_ += kTickMs / 1000.0;
    if (worker_) worker_->ModifySettings([t = artTime_](WorkerSettings& s) { s.ArtTime = t; });
    chart_->replot(QCustomPlot::rpQueuedReplot);
}

void UtilityTab::ToggleLiveGraph() {
    if (timer_->isActive())
        timer_->stop();
    else
        timer_->start();
    ShowRunning();
}

void UtilityTab::LoggerArrived() {
    // A logger put on the bench is what the graph is for: it never stops it.
    if (!timer_->isActive()) timer_->start();
    ShowRunning();
}

void UtilityTab::StopLiveGraph() {
    timer_->stop();
    ShowRunning();
}

void UtilityTab::ShowRunning() {
    startStop_->setText(timer_->isActive() ? "Running" : "Stopped");
}

bool UtilityTab::LiveGraphRunning() const {
    return timer_->isActive();
}

QCPGraph* UtilityTab::Series(int index) const {
    // Null for an index outside the chart's graphs.
    return index >= 0 && index < chart_->graphCount() ? chart_->graph(index) : nullptr;
}

}  // namespace vizmo
