#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/FormatSettings.h"
#include "protocol/Enums.h"
#include "viewer/CalibrationTable.h"
#include "viewer/DataColumns.h"
#include "viewer/StatisticsTable.h"

namespace vizmo {

enum class TableColumn : int {
    RowNumber = 0,
    DateTimeCol,
    Gtm,
    Count,
    T1,
    T2,
    T3,
    Vol,
    VolPlus,
    MedianT1,
    MedianT2,
    MedianT3,
    MedianCount,
};
inline constexpr int kTableColumnCount = 13;

// Header caption of a column.
const char* ColumnCaption(TableColumn column);

// Which of the table's columns are shown. Both rules only touch the columns
// they name, so the order they are applied in matters as the window applies
// them: the base rule on activation, a zero-shift change and after a load;
// the statistics rule whenever statistics or averaging switch and when the
// calibration tab is shown. Every column starts shown.
class ColumnVisibility {
  public:
    ColumnVisibility() { shown_.fill(true); }

    // Shows vol or vol+ by the zero shift, only for the soil loggers and the
    // dendrometer; shows t2 and t3 only for the soil loggers.
    void ApplyBaseRule(LoggerKind type, bool zeroShift);
    // Hides the medians; with statistics on shows mT1, mHum for the soil
    // loggers and the dendrometer, and t2, t3, mT2, mT3 for the soil loggers.
    void ApplyStatisticsRule(LoggerKind type, bool showStatistics);

    bool Shown(TableColumn column) const { return shown_[static_cast<int>(column)]; }

  private:
    void Set(TableColumn column, bool on) { shown_[static_cast<int>(column)] = on; }
    std::array<bool, kTableColumnCount> shown_{};
};

// Frame drawn around a date cell: no date (red), or a date before 2003,
// which a logger shows when its clock was never set (fuchsia).
enum class DateMark : std::uint8_t { None, Red, Fuchsia };
DateMark DateMarkOf(DateTime dateTime);

// Cell texts of a row, as the table shows them. Averaged rows and plain rows
// format alike; only their sources differ.
struct CellFormat {
    std::string dateTimePattern = "dd.mm.yyyy hh:nn:ss";
    FormatSettings settings;  // separators; the program-wide ones by default
    bool localTime = false;   // show UTC date-times as local time
};
std::string CellText(const TableRow& row, TableColumn column, const CellFormat& format);

struct AveragedSlices;

// The measurement table as a model a list view wraps: a row count, a row by
// position (built on request from the source, no allocation) and its cell
// texts, a sort order, and the volumetric columns a calibration fills.
//
// Rows are read in place: plain rows from a loaded file's columns (the
// displayed records) or from the records received during a download,
// averaged rows from the viewer's finished slices. A file of quarter-hour
// slices has as many slices as records, so the table keeps nothing a row
// until it needs to: vol and vol+ (16 bytes) only once a calibration stored
// them, the sort position (4 bytes) only once the user sorted.
class MeasurementTable {
  public:
    MeasurementTable();

    // Shows the displayed records of `columns`, numbered from 0. The columns
    // must outlive the table's use of them (the viewer owns both).
    void ShowRecords(const MeasurementColumns& columns);
    // Shows every record of `columns` (a download's received records).
    void ShowAllRecords(const MeasurementColumns& columns);
    // Takes records (or averaged slices) appended to the source since it was
    // shown (or since the last call) as new rows at the end, uncalibrated; the
    // sort order and the volumes of the rows already there are kept.
    void TakeAppendedRecords();
    // Shows the finished slices as averaged rows (numbered by slice), read in
    // place: slices the owner appends later become table rows with
    // TakeAppendedRecords. As for `columns` above, the slices must outlive
    // the table's use of them.
    void ShowAveraged(const AveragedSlices& slices);
    void Clear();

    std::size_t RowCount() const { return rowCount_; }
    // The row at view position `position` (after sorting).
    TableRow Row(std::size_t position) const;
    // Row `row` in source order (the view's sort aside).
    TableRow SourceRowAt(std::size_t row) const {
        return SourceRow(static_cast<std::uint32_t>(row));
    }
    std::string Text(std::size_t position, TableColumn column) const;
    DateMark Mark(std::size_t position) const { return DateMarkOf(Row(position).dateTime); }

    CellFormat& Format() { return format_; }
    const CellFormat& Format() const { return format_; }

    // A header click: a newly chosen column sorts descending first, the
    // same column again reverses. Equal keys keep their current order, so
    // the columns without an order rule (gtm and the medians) do not move.
    void SortBy(TableColumn column);
    // The sorted column (tinted by the view), or -1 before the first click.
    int SortedColumn() const { return sortColumn_; }
    bool SortDescending() const { return descending_; }

    // Converts every row in source order with the calibration, as the
    // calibration tab's recalculation does (see RecalculateTable).
    CountRange Recalculate(MoistureCalibration& calib, const std::string& serial,
                           CountFields& fields,
                           const std::function<void(std::size_t)>& progress = {});

    // A copy of every row in source order, for checks over small tables.
    // Whatever goes over every row of a large one (the export, the
    // calibration) reads SourceRowAt row by row instead.
    std::vector<TableRow> RowsInSourceOrder() const;

    // What a recalculation on another thread works from: the moisture counts
    // in source order, and a number that changes whenever the rows do (a new
    // source, rows taken, the table emptied), so volumes worked out for rows
    // that are no longer shown are not written into new ones.
    std::vector<std::int32_t> CountsInSourceOrder() const;
    std::uint64_t Generation() const { return generation_; }
    // Stores volumes in source order; false (nothing stored) when the rows
    // changed since `generation` or the sizes differ.
    bool SetVolumes(std::uint64_t generation, const std::vector<double>& vol,
                    const std::vector<double>& volPlus);

    bool Averaged() const { return slices_ != nullptr; }

  private:
    TableRow SourceRow(std::uint32_t row) const;
    // The source's own row, with the volumes it has before any calibration.
    TableRow UncalibratedRow(std::uint32_t row) const;
    // Rows the source holds, whether taken yet or not.
    std::size_t SourceSize() const;
    void ResetOrder();
    // vol and vol+ of every row, read from the source, so a calibration has
    // somewhere to store them.
    void MaterialiseVolumes();

    const MeasurementColumns* columns_ = nullptr;
    // Column positions of the plain rows; null when all records are rows.
    const std::vector<std::uint32_t>* records_ = nullptr;
    const AveragedSlices* slices_ = nullptr;
    std::size_t rowCount_ = 0;
    // Per source row; both empty while no calibration has stored any, and
    // then every row has the volumes its source gives it.
    std::vector<double> vol_;
    std::vector<double> volPlus_;
    // View position -> source row; empty while the rows are in source order.
    std::vector<std::uint32_t> order_;
    CellFormat format_;
    int sortColumn_ = -1;
    bool descending_ = true;
    std::uint64_t generation_ = 0;
};

}  // namespace vizmo
