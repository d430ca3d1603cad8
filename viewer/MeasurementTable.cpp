/*
 * Serves the measurement table as a list-view model. A Show call points it at a source the viewer
 * owns: a file's displayed records, every record of a download, or averaged slices. Each row is
 * then rebuilt on request from that source. Two optional per-row overlays sit on top of it: vol_
 * and volPlus_ once a calibration stores volumes, and order_ once the user sorts. Row maps a view
 * position through order_, and SourceRow adds the stored volumes. generation_ changes whenever the
 * rows change, so volumes worked out on another thread are refused by SetVolumes for rows that are
 * gone.
 */
#include "viewer/MeasurementTable.h"

#include <algorithm>
#include <numeric>

#include "base/DatePattern.h"
#include "base/NumberFormat.h"
#include "viewer/LocalTime.h"
#include "viewer/Statistics.h"

namespace vizmo {

namespace {

// 1 January 2003: a logger whose clock was never set counts from 2000 on.
constexpr DateTime kFirstPlausibleDate = 37622;
// Volumes and the moisture median below this are "not calibrated" or "none".
constexpr double kEmptyBelow = 0.001;

// Indexed by the TableColumn value, so the captions must stay in the enum's order.
constexpr std::array<const char*, kTableColumnCount> kCaptions{
    "pkey",  "datetime", "gtm", "Hu",  "t1",  "t2",  "t3",
    "vol/%", "vol+%",    "mT1", "mT2", "mT3", "mHum"};

bool IsSoilLogger(LoggerKind type) {
    return type == LoggerKind::dVizmo3 || type == LoggerKind::dVizmo4;
}

bool HasMoisture(LoggerKind type) {
    return IsSoilLogger(type) || type == LoggerKind::dAD;
}

std::string Fixed(const FormatSettings& settings, const char* pattern, double value) {
    return vizmo::Format(settings, pattern, value);
}

// Any value below kEmptyBelow, negative ones included, counts as no volume and shows an empty
// cell.
std::string FixedOrEmpty(const FormatSettings& settings, double value) {
    if (value < kEmptyBelow) return {};
    return Fixed(settings, "%1.1f", value);
}

}  // namespace

const char* ColumnCaption(TableColumn column) {
    return kCaptions[static_cast<int>(column)];
}

// Order matters here: the zero-shift choice is made first and then overridden by logger kind. For
// dAD with zeroShift on, vol+ stays shown while vol, t2 and t3 end hidden. For dVizmo3, t2 and t3
// end shown.
void ColumnVisibility::ApplyBaseRule(LoggerKind type, bool zeroShift) {
    Set(TableColumn::Vol, !zeroShift);
    Set(TableColumn::VolPlus, zeroShift);
    Set(TableColumn::T2, false);
    Set(TableColumn::T3, false);
    if (!HasMoisture(type)) {
        Set(TableColumn::Vol, false);
        Set(TableColumn::VolPlus, false);
    }
    if (IsSoilLogger(type)) {
        Set(TableColumn::T2, true);
        Set(TableColumn::T3, true);
    }
}

// With statistics off, only the four median columns are forced hidden; t2 and t3 stay as the base
// rule left them.
void ColumnVisibility::ApplyStatisticsRule(LoggerKind type, bool showStatistics) {
    for (const TableColumn c : {TableColumn::MedianT1, TableColumn::MedianT2, TableColumn::MedianT3,
                                TableColumn::MedianCount})
        Set(c, false);
    if (!showStatistics) return;
    Set(TableColumn::MedianT1, true);
    if (HasMoisture(type)) Set(TableColumn::MedianCount, true);
    if (IsSoilLogger(type)) {
        for (const TableColumn c :
             {TableColumn::T2, TableColumn::T3, TableColumn::MedianT2, TableColumn::MedianT3})
            Set(c, true);
    }
}

// Below 1 counts as no date and is marked red; from 1 up to kFirstPlausibleDate is marked fuchsia.
// So 37621.5 gives Fuchsia and 37622 gives None.
DateMark DateMarkOf(DateTime dateTime) {
    if (dateTime < 1) return DateMark::Red;
    if (dateTime < kFirstPlausibleDate) return DateMark::Fuchsia;
    return DateMark::None;
}

std::string CellText(const TableRow& row, TableColumn column, const CellFormat& format) {
    const FormatSettings& s = format.settings;
    switch (column) {
        case TableColumn::RowNumber:
            return IntToStr(row.rowNumber);
        case TableColumn::DateTimeCol: {
            DateTime shown = row.dateTime;
            // On failure TryUtcToLocal leaves `shown` untouched, so the cell falls back to the UTC
            // value.
            if (format.localTime) TryUtcToLocal(row.dateTime, shown);
            return FormatDateTime(format.dateTimePattern, shown, s);
        }
        case TableColumn::Gtm:
            return FloatToStr(row.gtm, s.decimalSeparator);
        case TableColumn::Count:
            return IntToStr(row.hum);
        case TableColumn::T1:
            return Fixed(s, "%1.3f", row.t1);
        case TableColumn::T2:
            return Fixed(s, "%1.3f", row.t2);
        case TableColumn::T3:
            return Fixed(s, "%1.3f", row.t3);
        case TableColumn::Vol:
            return FixedOrEmpty(s, row.vol);
        case TableColumn::VolPlus:
            return FixedOrEmpty(s, row.volPlus);
        case TableColumn::MedianT1:
            return Fixed(s, "%1.3f", row.mT1);
        case TableColumn::MedianT2:
            return Fixed(s, "%1.3f", row.mT2);
        case TableColumn::MedianT3:
            return Fixed(s, "%1.3f", row.mT3);
        case TableColumn::MedianCount:
            return FixedOrEmpty(s, row.mHum);
    }
    // Reached only for a value outside the enumerators.
    return {};
}

MeasurementTable::MeasurementTable() {
    format_.settings = CurrentFormatSettings();
}

// Swapping with an empty vector releases the order's memory, which clear would keep.
void MeasurementTable::ResetOrder() {
    std::vector<std::uint32_t>().swap(order_);
    sortColumn_ = -1;
    descending_ = true;
}

// Row r reads column position displayedRows[r]. The count is fixed here, because
// TakeAppendedRecords returns at once while records_ is set.
void MeasurementTable::ShowRecords(const MeasurementColumns& columns) {
    Clear();
    columns_ = &columns;
    records_ = &columns.displayedRows;
    rowCount_ = columns.displayedRows.size();
}

// Clear leaves rowCount_ at 0, so TakeAppendedRecords takes every record the columns hold at this
// moment.
void MeasurementTable::ShowAllRecords(const MeasurementColumns& columns) {
    Clear();
    columns_ = &columns;
    TakeAppendedRecords();
}

void MeasurementTable::ShowAveraged(const AveragedSlices& slices) {
    Clear();
    slices_ = &slices;
    rowCount_ = slices.size();
}

// Slices take precedence over columns. With records_ set, only the displayed records count.
std::size_t MeasurementTable::SourceSize() const {
    if (slices_ != nullptr) return slices_->size();
    if (columns_ == nullptr) return 0;
    return records_ != nullptr ? records_->size() : columns_->size();
}

void MeasurementTable::TakeAppendedRecords() {
    // A file's displayed records are fixed by its load: nothing is appended.
    if (records_ != nullptr) return;
    const std::size_t size = SourceSize();
    // Only growth is handled: a source that shrank or stayed the same leaves the table as it is.
    if (size <= rowCount_) return;
    // The generation is bumped before the rows grow, so a recalculation started for the old row
    // count cannot store its volumes.
    ++generation_;
    // New rows start uncalibrated; the volumes and places of the rows before
    // them stay.
    if (!vol_.empty()) {
        // The volumes are extended only once they are materialised. This keeps vol_ and volPlus_
        // either empty or exactly rowCount_ long, which SourceRow relies on when it indexes them.
        for (std::size_t r = rowCount_; r < size; ++r) {
            const TableRow row = UncalibratedRow(static_cast<std::uint32_t>(r));
            vol_.push_back(row.vol);
            volPlus_.push_back(row.volPlus);
        }
    }
    // Appended rows go to the end of the view whatever the sort. With 100 sorted rows and a source
    // of 105, source rows 100 to 104 take view positions 100 to 104.
    if (!order_.empty())
        for (std::size_t r = rowCount_; r < size; ++r)
            order_.push_back(static_cast<std::uint32_t>(r));
    rowCount_ = size;
}

void MeasurementTable::Clear() {
    // Bumped so that a SetVolumes call prepared for the old source fails.
    ++generation_;
    columns_ = nullptr;
    records_ = nullptr;
    slices_ = nullptr;
    rowCount_ = 0;
    std::vector<double>().swap(vol_);
    std::vector<double>().swap(volPlus_);
    ResetOrder();
}

TableRow MeasurementTable::UncalibratedRow(std::uint32_t row) const {
    if (slices_ != nullptr) return slices_->RowAt(row);
    // `row` is the table's row number, used for numbering; r is the record's position in the
    // columns.
    const std::uint32_t r = records_ ? (*records_)[row] : row;
    const MeasurementColumns& c = *columns_;
    return TableRowFrom(static_cast<std::int32_t>(row), c.dateTime[r], c.gtm[r], c.hum[r], c.t1[r],
                        c.t2[r], c.t3[r]);
}

TableRow MeasurementTable::SourceRow(std::uint32_t row) const {
    TableRow out = UncalibratedRow(row);
    // vol_ is either empty or rowCount_ long, so any row below the count can be indexed.
    if (!vol_.empty()) {
        out.vol = vol_[row];
        out.volPlus = volPlus_[row];
    }
    return out;
}

// Every row first gets its source volumes, so rows a calibration does not write still show what
// their source gives.
void MeasurementTable::MaterialiseVolumes() {
    if (!vol_.empty() || rowCount_ == 0) return;
    vol_.resize(rowCount_);
    volPlus_.resize(rowCount_);
    for (std::uint32_t r = 0; r < rowCount_; ++r) {
        const TableRow row = UncalibratedRow(r);
        vol_[r] = row.vol;
        volPlus_[r] = row.volPlus;
    }
}

TableRow MeasurementTable::Row(std::size_t position) const {
    // order_ maps a view position to a source row; `position` must be below RowCount.
    return SourceRow(order_.empty() ? static_cast<std::uint32_t>(position) : order_[position]);
}

std::string MeasurementTable::Text(std::size_t position, TableColumn column) const {
    return CellText(Row(position), column, format_);
}

void MeasurementTable::SortBy(TableColumn column) {
    const int c = static_cast<int>(column);
    // Clicking a new column sorts descending and clicking the same column again flips the
    // direction. sortColumn_ and descending_ change even for a column without an order rule, which
    // then returns before any row moves.
    descending_ = c == sortColumn_ ? !descending_ : true;
    sortColumn_ = c;
    double TableRow::*key = nullptr;
    switch (column) {
        case TableColumn::DateTimeCol:
            key = &TableRow::dateTime;
            break;
        case TableColumn::T1:
            key = &TableRow::t1;
            break;
        case TableColumn::T2:
            key = &TableRow::t2;
            break;
        case TableColumn::T3:
            key = &TableRow::t3;
            break;
        case TableColumn::Vol:
            key = &TableRow::vol;
            break;
        case TableColumn::VolPlus:
            key = &TableRow::volPlus;
            break;
        // RowNumber and Count take no member pointer; their key is picked in the loop below.
        case TableColumn::RowNumber:
        case TableColumn::Count:
            break;
        default:
            return;  // no order rule: the rows stay as they are
    }
    // The first sort starts from source order 0, 1, 2, ...
    if (order_.empty()) {
        order_.resize(rowCount_);
        std::iota(order_.begin(), order_.end(), 0U);
    }
    // One key per source row, read once, so the sort does not rebuild rows
    // for every comparison.
    std::vector<double> keys(rowCount_);
    // keys is indexed by source row, the same numbers order_ holds, so each comparator reads
    // keys[order_ entry]. Stored volumes take part because SourceRow includes them.
    for (std::uint32_t r = 0; r < keys.size(); ++r) {
        const TableRow row = SourceRow(r);
        if (key != nullptr)
            keys[r] = row.*key;
        else
            keys[r] = column == TableColumn::Count ? row.hum : row.rowNumber;
    }
    // stable_sort starts from the current view order, so rows with equal keys keep the relative
    // places an earlier sort gave them.
    if (descending_)
        std::stable_sort(order_.begin(), order_.end(),
                         [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] > keys[b]; });
    else
        std::stable_sort(order_.begin(), order_.end(),
                         [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
}

CountRange MeasurementTable::Recalculate(MoistureCalibration& calib, const std::string& serial,
                                         CountFields& fields,
                                         const std::function<void(std::size_t)>& progress) {
    // This must come first, because the writer below stores into vol_[i] and volPlus_[i], which
    // exist only after materialising.
    MaterialiseVolumes();
    return RecalculateRows(
        calib, rowCount_,
        [this](std::size_t i) { return SourceRow(static_cast<std::uint32_t>(i)); },
        [this](std::size_t i, double vol, double volPlus) {
            vol_[i] = vol;
            volPlus_[i] = volPlus;
        },
        serial, fields, progress);
}

std::vector<TableRow> MeasurementTable::RowsInSourceOrder() const {
    std::vector<TableRow> rows;
    rows.reserve(rowCount_);
    for (std::uint32_t r = 0; r < rowCount_; ++r) rows.push_back(SourceRow(r));
    return rows;
}

std::vector<std::int32_t> MeasurementTable::CountsInSourceOrder() const {
    std::vector<std::int32_t> counts;
    counts.reserve(rowCount_);
    for (std::uint32_t r = 0; r < rowCount_; ++r) {
        if (slices_ != nullptr) {
            counts.push_back(slices_->RowAt(r).hum);
        } else {
            // Reads the count straight from the hum column, without building a whole row.
            counts.push_back(columns_->hum[records_ ? (*records_)[r] : r]);
        }
    }
    return counts;
}

bool MeasurementTable::SetVolumes(std::uint64_t generation, const std::vector<double>& vol,
                                  const std::vector<double>& volPlus) {
    // Both the generation and both sizes must match; on a mismatch the stored volumes stay as they
    // were.
    if (generation != generation_ || vol.size() != rowCount_ || volPlus.size() != rowCount_)
        return false;
    vol_ = vol;
    volPlus_ = volPlus;
    return true;
}

}  // namespace vizmo
