#include "app/window/LogViewStatistics.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <exception>

#include "app/window/LogView.h"

namespace vizmo {

StatisticsControls::StatisticsControls(LogView& view) : QObject(&view), view_(view) {
    graphBox_ = new QCheckBox("Statistics");
    graphBox_->setObjectName("statisticsGraph");
    calibrationBox_ = new QCheckBox("Statistics");
    calibrationBox_->setObjectName("statisticsCalibration");
    for (QCheckBox* box : {graphBox_, calibrationBox_}) {
        box->setToolTip("Averages and medians");
        connect(box, &QCheckBox::clicked, this, &StatisticsControls::BoxClicked);
    }
    saveFilePanel_ = new QWidget;
    auto* layout = new QHBoxLayout(saveFilePanel_);
    layout->setContentsMargins(0, 0, 0, 0);
    saveFile_ = new QPushButton("Save File");
    saveFile_->setObjectName("saveFile");
    saveFile_->setToolTip("Save calculated averages and medians");
    layout->addWidget(saveFile_);
    connect(saveFile_, &QPushButton::clicked, this, &StatisticsControls::SaveFileClicked);
    Sync();
}

void StatisticsControls::SetShowStatistics(bool on) {
    // Only a change of source rebuilds the views: a large download's chart
    // is not drawn again for a switch that stays as it was.
    const bool rebuilt = view_.Model().ShowStatistics() != on;
    view_.Model().SetShowStatistics(on);
    Sync();
    if (rebuilt)
        emit viewsChanged();
    else
        emit columnsChanged();
}

void StatisticsControls::SetIsAverage(bool on) {
    view_.Model().SetIsAverage(on);
    Sync();
    emit columnsChanged();
}

void StatisticsControls::SetPlainCaption(const QString& caption) {
    plainCaption_ = caption;
    Sync();
}

void StatisticsControls::Sync() {
    const ViewerModel& model = view_.Model();
    for (QCheckBox* box : {graphBox_, calibrationBox_}) {
        // Set as the model says without running the click's rebuild.
        const QSignalBlocker quiet(box);
        box->setChecked(model.ShowStatistics());
        box->setVisible(model.StatisticsBoxesShown());
    }
    saveFilePanel_->setVisible(model.SaveFileShown());
    // Averages say so in the caption; plain records keep the window's own
    // caption (the download's time, or the window's name) rather than none.
    view_.setWindowTitle(model.ShowStatistics() ? QString(kAveragesCaption) : plainCaption_);
}

void StatisticsControls::BoxClicked(bool on) {
    view_.Model().StatisticsClicked(on);
    Sync();
    emit viewsChanged();
}

void StatisticsControls::SaveFileClicked() {
    const QString file = view_.Questions().ChooseSaveFile(
        "Save File", view_.DataFolder(), "Text files (*.csv);;Any file (*.*)", "csv", true);
    if (file.isEmpty()) return;
    try {
        const MeasurementTable& table = view_.Model().Table();
        view_.Model().ExportTable(file.toStdString(), table.Format().dateTimePattern,
                                  table.Format().settings);
        view_.ShowStatus("Saved " + file);
    } catch (const std::exception& e) {
        view_.Questions().Tell(QString::fromStdString(e.what()));
    }
}

}  // namespace vizmo
