#include "viewer/ViewerModel.h"

#include "base/NumberFormat.h"
#include "base/Strings.h"

namespace vizmo {

void AppendMeasurement(MeasurementColumns& columns, const Measurement& m) {
    columns.Push(m.idx, m, true);
    if (m.hum > 0 && m.hum < columns.minTick) columns.minTick = m.hum;
    if (m.hum > columns.maxTick) columns.maxTick = m.hum;
}

ViewerModel::ViewerModel() : slices_(std::make_unique<AveragedSlices>()) {
    avg_.SetSliceSink([slices = slices_.get()](const SliceStats& slice) { slices->Push(slice); });
}

void ViewerModel::ShowFile(MeasurementColumns columns) {
    records_ = std::move(columns);
    fromFile_ = true;
    // The averages are a download's; beside a file's records they would
    // chart, table and save another logger's data under this file.
    showStatistics_ = false;
    boxesShown_ = false;
    isAverage_ = false;
    ApplyStatisticsColumnRule();
    series_.ActivateForLoad();
    SetDeviceType(records_.deviceType);
    counts_.minRaw = IntToStr(records_.minTick);
    counts_.maxRaw = IntToStr(records_.maxTick);
    chartSource_ = ChartSource::FileRange;
    table_.ShowRecords(records_);
    ApplyBaseColumnRule();
}

void ViewerModel::InitAVG() {
    avg_.InitAVG();
    slices_->clear();
    records_.clear();
    fromFile_ = false;
    chartSource_ = ChartSource::AllRecords;
    ShowTableSource();
}

void ViewerModel::AddToTable(const Measurement& m) {
    if (fromFile_) {
        // A download after a file was viewed starts from its own records.
        records_.clear();
        fromFile_ = false;
        ShowTableSource();
    }
    AppendMeasurement(records_, m);
    if (!showStatistics_) table_.TakeAppendedRecords();
}

void ViewerModel::AddToAverages(const Measurement& m, int slicesPerDay) {
    avg_.AddToAverages(m, slicesPerDay);
    SyncAveragedRows();
}

void ViewerModel::FinishAvgAndSave(int slicesPerDay) {
    avg_.FinishAvgAndSave(slicesPerDay);
    SyncAveragedRows();
}

void ViewerModel::SyncAveragedRows() {
    // New slices become averaged rows only while statistics are shown; a
    // later switch shows every slice there is by then.
    if (showStatistics_) table_.TakeAppendedRecords();
}

void ViewerModel::ShowTableSource() {
    if (showStatistics_) {
        table_.ShowAveraged(*slices_);
    } else if (fromFile_) {
        table_.ShowRecords(records_);
    } else {
        table_.ShowAllRecords(records_);
    }
}

void ViewerModel::AllToGraph() {
    chartSource_ = fromFile_ ? ChartSource::FileRange : ChartSource::AllRecords;
}

void ViewerModel::AvgToGraph() {
    chartSource_ = ChartSource::Slices;
}

ChartPoints ViewerModel::Chart() const {
    switch (chartSource_) {
        case ChartSource::FileRange:
            return ChartPoints::Displayed(records_);
        case ChartSource::Slices:
            return ChartPoints::Averaged(*slices_);
        case ChartSource::AllRecords:
            break;
    }
    return ChartPoints::All(records_);
}

void ViewerModel::SetDeviceType(LoggerKind type) {
    series_.SetDeviceType(type);
    counts_.Reset();
}

void ViewerModel::SetZeroShift(bool on) {
    zeroShift_ = on;
    ApplyBaseColumnRule();
}

void ViewerModel::SetShowStatistics(bool on) {
    const bool changed = on != showStatistics_;
    showStatistics_ = on;
    boxesShown_ = on;
    ApplyStatisticsColumnRule();
    if (changed) ShowTableSource();
}

void ViewerModel::SetIsAverage(bool on) {
    isAverage_ = on;
    ApplyStatisticsColumnRule();
}

void ViewerModel::StatisticsClicked(bool on) {
    showStatistics_ = on;
    ApplyStatisticsColumnRule();
    if (on)
        AvgToGraph();
    else
        AllToGraph();
    ShowTableSource();
}

void ViewerModel::ExportTable(const std::filesystem::path& file, std::string_view datePattern,
                              const FormatSettings& settings) const {
    // Line by line from the rows in place: a copy of every row first would
    // cost the process as much again as the table.
    TextLinesWriter out(file);
    for (std::size_t r = 0; r < table_.RowCount(); ++r)
        out.Add(ExportLine(table_.SourceRowAt(r), isAverage_, datePattern, settings));
    out.Commit();
}

void ViewerModel::ApplyBaseColumnRule() {
    columns_.ApplyBaseRule(series_.DeviceType(), zeroShift_);
}

void ViewerModel::ApplyStatisticsColumnRule() {
    columns_.ApplyStatisticsRule(series_.DeviceType(), showStatistics_);
}

}  // namespace vizmo
