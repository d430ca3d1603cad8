#include "viewer/MeasurementTable.h"

#include <algorithm>
#include <numeric>

#include "base/DatePattern.h"
#include "base/NumberFormat.h"
#include "viewer/LocalTime.h"

namespace vizmo {

namespace {

// 1 January 2003: a logger whose clock was never set counts from 2000 on.
constexpr DateTime kFirstPlausibleDate = 37622;
// Volumes and the moisture median below this are "not calibrated" or "none".
constexpr double kEmptyBelow = 0.001;

constexpr std::array<const char*, kTableColumnCount> kCaptions{
    "pkey",   "datetime", "gtm", "Hu",  "t1",  "t2",  "t3",
    "vol/%s", "vol+%",    "mT1", "mT2", "mT3", "mHum"};

bool IsSoilLogger(LoggerKind type) {
    return type == LoggerKind::dVizmo3 || type == LoggerKind::dVizmo4;
}

bool HasMoisture(LoggerKind type) {
    return IsSoilLogger(type) || type == LoggerKind::dAD;
}

std::string Fixed(const FormatSettings& settings, const char* pattern, double value) {
    return vizmo::Format(settings, pattern, value);
}

std::string FixedOrEmpty(const FormatSettings& settings, double value) {
    if (value < kEmptyBelow) return {};
    return Fixed(settings, "%1.1f", value);
}

}  // namespace

const char* ColumnCaption(TableColumn column) {
    return kCaptions[static_cast<int>(column)];
}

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
    return {};
}

MeasurementTable::MeasurementTable() {
    format_.settings = CurrentFormatSettings();
}

void MeasurementTable::ResetOrder(std::size_t rows) {
    order_.resize(rows);
    std::iota(order_.begin(), order_.end(), 0U);
    sortColumn_ = -1;
    descending_ = true;
}

void MeasurementTable::ShowRecords(const MeasurementColumns& columns) {
    Clear();
    columns_ = &columns;
    records_ = &columns.displayedRows;
    const std::size_t n = columns.displayedRows.size();
    vol_.assign(n, kVolNotCalibrated);
    volPlus_.assign(n, kVolPlusNotCalibrated);
    ResetOrder(n);
}

void MeasurementTable::ShowAllRecords(const MeasurementColumns& columns) {
    Clear();
    columns_ = &columns;
    TakeAppendedRecords();
}

void MeasurementTable::TakeAppendedRecords() {
    if (averaged_ != nullptr) {
        if (order_.size() < averaged_->size()) ++generation_;
        for (std::size_t r = order_.size(); r < averaged_->size(); ++r)
            order_.push_back(static_cast<std::uint32_t>(r));
        return;
    }
    if (columns_ == nullptr || records_ != nullptr) return;
    if (vol_.size() < columns_->size()) ++generation_;
    for (std::size_t r = vol_.size(); r < columns_->size(); ++r) {
        vol_.push_back(kVolNotCalibrated);
        volPlus_.push_back(kVolPlusNotCalibrated);
        order_.push_back(static_cast<std::uint32_t>(r));
    }
}

void MeasurementTable::ShowAveraged(std::vector<TableRow>& rows) {
    Clear();
    averaged_ = &rows;
    ResetOrder(rows.size());
}

void MeasurementTable::Clear() {
    ++generation_;
    columns_ = nullptr;
    records_ = nullptr;
    vol_.clear();
    volPlus_.clear();
    averaged_ = nullptr;
    ResetOrder(0);
}

TableRow MeasurementTable::SourceRow(std::uint32_t row) const {
    if (averaged_ != nullptr) return (*averaged_)[row];
    const std::uint32_t r = records_ ? (*records_)[row] : row;
    const MeasurementColumns& c = *columns_;
    TableRow out = TableRowFrom(static_cast<std::int32_t>(row), c.dateTime[r], c.gtm[r], c.hum[r],
                                c.t1[r], c.t2[r], c.t3[r]);
    out.vol = vol_[row];
    out.volPlus = volPlus_[row];
    return out;
}

TableRow MeasurementTable::Row(std::size_t position) const {
    return SourceRow(order_[position]);
}

std::string MeasurementTable::Text(std::size_t position, TableColumn column) const {
    return CellText(Row(position), column, format_);
}

void MeasurementTable::SortBy(TableColumn column) {
    const int c = static_cast<int>(column);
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
        case TableColumn::RowNumber:
        case TableColumn::Count:
            break;
        default:
            return;  // no order rule: the rows stay as they are
    }
    // One key per source row, read once, so the sort does not rebuild rows
    // for every comparison.
    std::vector<double> keys(order_.size());
    for (std::uint32_t r = 0; r < keys.size(); ++r) {
        const TableRow row = SourceRow(r);
        if (key != nullptr)
            keys[r] = row.*key;
        else
            keys[r] = column == TableColumn::Count ? row.hum : row.rowNumber;
    }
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
    return RecalculateRows(
        calib, order_.size(),
        [this](std::size_t i) { return SourceRow(static_cast<std::uint32_t>(i)); },
        [this](std::size_t i, double vol, double volPlus) {
            if (averaged_ != nullptr) {
                (*averaged_)[i].vol = vol;
                (*averaged_)[i].volPlus = volPlus;
            } else {
                vol_[i] = vol;
                volPlus_[i] = volPlus;
            }
        },
        serial, fields, progress);
}

std::vector<TableRow> MeasurementTable::RowsInSourceOrder() const {
    std::vector<TableRow> rows;
    rows.reserve(order_.size());
    for (std::uint32_t r = 0; r < order_.size(); ++r) rows.push_back(SourceRow(r));
    return rows;
}

std::vector<std::int32_t> MeasurementTable::CountsInSourceOrder() const {
    std::vector<std::int32_t> counts;
    counts.reserve(order_.size());
    for (std::uint32_t r = 0; r < order_.size(); ++r) {
        if (averaged_ != nullptr) {
            counts.push_back((*averaged_)[r].hum);
        } else {
            counts.push_back(columns_->hum[records_ ? (*records_)[r] : r]);
        }
    }
    return counts;
}

bool MeasurementTable::SetVolumes(std::uint64_t generation, const std::vector<double>& vol,
                                  const std::vector<double>& volPlus) {
    if (generation != generation_ || vol.size() != order_.size() || volPlus.size() != order_.size())
        return false;
    if (averaged_ != nullptr) {
        for (std::size_t i = 0; i < vol.size(); ++i) {
            (*averaged_)[i].vol = vol[i];
            (*averaged_)[i].volPlus = volPlus[i];
        }
    } else {
        vol_ = vol;
        volPlus_ = volPlus;
    }
    return true;
}

}  // namespace vizmo
