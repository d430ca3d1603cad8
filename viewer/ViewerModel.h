#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/FormatSettings.h"
#include "protocol/Enums.h"
#include "protocol/Records.h"
#include "viewer/CalibrationTable.h"
#include "viewer/ChartSeries.h"
#include "viewer/DataColumns.h"
#include "viewer/MeasurementTable.h"
#include "viewer/Statistics.h"

namespace vizmo {

inline constexpr const char* kAveragesCaption = "Values are averages !";

// Appends one received measurement to compact columns (displayed).
void AppendMeasurement(MeasurementColumns& columns, const Measurement& m);

// What the viewer window shows, without the window: the chart's series and
// points, the table and its columns, and the statistics switches. The window
// maps this onto its widgets and calls the operations below for the user's
// actions and the main window's hand-over.
//
// Two switches that are easy to mix up: showing statistics decides what the
// table and the chart are made of (averaged slices or every record) and
// which columns show; averaging decides only which export line the table
// writes and whether "Save File" is offered.
class ViewerModel {
  public:
    ViewerModel();

    // A loaded file: its records become the source of the chart and the
    // table (the displayed ones), its kind decides the series, and the count
    // fields take the file's smallest and largest moisture count.
    void ShowFile(MeasurementColumns columns);

    // The download hand-over.
    void InitAVG();
    // Every received record is kept; while statistics are off it is also a
    // table row.
    void AddToTable(const Measurement& m);
    void AddToAverages(const Measurement& m, int slicesPerDay);
    void FinishAvgAndSave(int slicesPerDay);
    // The chart from every kept record, or from the finished slices.
    void AllToGraph();
    void AvgToGraph();

    // Switches the series for the kind and resets the count fields.
    void SetDeviceType(LoggerKind type);
    void SetZeroShift(bool on);
    // Stores the switch, shows or hides the statistics boxes and sets the
    // caption; the table and chart follow it (statistics on: averaged rows).
    void SetShowStatistics(bool on);
    void SetIsAverage(bool on);
    // Either "Statistics" box clicked: rebuilds the chart and the table from
    // the slices (on) or from every record (off). The caption follows the
    // box, so it never claims averages over plain records or the reverse.
    void StatisticsClicked(bool on);
    // The window's activation and the calibration tab's showing.
    void ApplyBaseColumnRule();
    void ApplyStatisticsColumnRule();

    // "Save File" and "Export": the table in its source order (not the
    // view's sort), as averaged lines when averaging is on, else plain ones.
    // Throws std::runtime_error when the file cannot be written.
    void ExportTable(const std::filesystem::path& file, std::string_view datePattern,
                     const FormatSettings& settings) const;

    bool ShowStatistics() const { return showStatistics_; }
    bool IsAverage() const { return isAverage_; }
    bool ZeroShift() const { return zeroShift_; }
    std::string Caption() const { return showStatistics_ ? kAveragesCaption : ""; }
    // The boxes are offered by SetShowStatistics; a click on one leaves
    // both offered, whichever way it went.
    bool StatisticsBoxesShown() const { return boxesShown_; }
    bool SaveFileShown() const { return isAverage_; }

    const ChartSetup& Series() const { return series_; }
    ChartSetup& Series() { return series_; }
    // The chart's points as they stand: the file's displayed records, every
    // kept record, or the slices. Built on each call (a pass over the
    // records): the window takes them once per change of source.
    ChartPoints Chart() const;
    MeasurementTable& Table() { return table_; }
    const MeasurementTable& Table() const { return table_; }
    const ColumnVisibility& Columns() const { return columns_; }
    CountFields& Counts() { return counts_; }
    const MeasurementColumns& Records() const { return records_; }
    // The collector hands its finished slices to the model, so its own
    // ListAvg() stays empty.
    const AvgCollector& Averages() const { return avg_; }

  private:
    enum class ChartSource : std::uint8_t { FileRange, AllRecords, Slices };
    void SyncAveragedRows();
    void ShowTableSource();

    MeasurementColumns records_;  // the loaded file, or the download's records
    bool fromFile_ = false;
    AvgCollector avg_;
    // The collector's finished slices, kept compact (the collector hands
    // them over instead of keeping them whole). On the heap, so the
    // collector's hand-over still finds them after the model moves.
    // The averaged table reads its rows from them in place.
    std::unique_ptr<AveragedSlices> slices_;
    ChartSource chartSource_ = ChartSource::AllRecords;
    ChartSetup series_;
    MeasurementTable table_;
    ColumnVisibility columns_;
    CountFields counts_;
    bool showStatistics_ = false;
    bool boxesShown_ = false;
    bool isAverage_ = false;
    bool zeroShift_ = false;
};

}  // namespace vizmo
