/*
 * Describes the chart's six series and builds the point sets the chart draws from loaded or
 * averaged columns. ChartSetup keeps on/off flags and legend titles. The titles come from the
 * fixed style table, and ActivateForLoad and SetDeviceType then reshape the flags. ChartPoints
 * factories bind pointers to the source vectors and choose how line point i maps to a source
 * position: itself, the columns' displayed-row list, or a private list. They then collect shake
 * and gap mark positions by walking those points in order. Only pointers and positions are held,
 * so the source columns or slices must outlive the points.
 */
#include "viewer/ChartSeries.h"

#include <stdexcept>

#include "base/Rounding.h"

namespace vizmo {

namespace {

constexpr std::uint32_t kGreen = 0x008000;
constexpr std::uint32_t kMaroon = 0x800000;
constexpr double kMarkValue = 1.0;
// Same bounds as the loader's display range.
constexpr DateTime kRangeLead = 1.0 / 1440;
constexpr DateTime kRangeTail = 0.9999;
// Day numbers of a few years hold their time of day to about 1e-11 day, so a
// logger that paused exactly 16 minutes could compute a hair more; half a
// millisecond keeps that one unmarked.
constexpr DateTime kGapSlack = 0.5 / 86'400'000;

// Entry order follows ChartSeriesId (T1, T2, T3, Shake, ErrFlag, Moisture), because ChartSetup
// indexes this table by loop position. Only the moisture series sits on the right axis, drawn
// twice as wide.
constexpr std::array<SeriesStyle, kChartSeriesCount> kStyles{{
    {"T1", SeriesKind::Line, SeriesMarks::None, ValueAxis::Left, std::nullopt, 1},
    {"T2", SeriesKind::Line, SeriesMarks::None, ValueAxis::Left, std::nullopt, 1},
    {"T3", SeriesKind::Line, SeriesMarks::None, ValueAxis::Left, kGreen, 1},
    {"Shake", SeriesKind::Points, SeriesMarks::Cross, ValueAxis::Left, std::nullopt, 1},
    {"ErrFlag", SeriesKind::Points, SeriesMarks::Square, ValueAxis::Left, std::nullopt, 1},
    {"Humidity/AD", SeriesKind::Line, SeriesMarks::None, ValueAxis::Right, kMaroon, 2},
}};

}  // namespace

const std::array<SeriesStyle, kChartSeriesCount>& ChartSeriesStyles() {
    return kStyles;
}

ChartSetup::ChartSetup() {
    // Titles start from the style table, and only SetDeviceType renames the moisture one later.
    // active_ stays all off until ActivateForLoad or SetDeviceType runs.
    for (int i = 0; i < kChartSeriesCount; ++i) titles_[i] = kStyles[i].title;
}

void ChartSetup::ActivateForLoad() {
    // Gap marks stay off during a load; a later SetDeviceType decides every flag again from
    // scratch.
    active_.fill(true);
    active_[static_cast<int>(ChartSeriesId::ErrFlag)] = false;
}

void ChartSetup::SetDeviceType(LoggerKind type) {
    // Clearing first means a kind switch never leaves on a series from the kind before; kinds that
    // reach the default branch end with every series off.
    active_.fill(false);
    deviceType_ = type;
    const auto on = [this](std::initializer_list<ChartSeriesId> ids) {
        for (const ChartSeriesId id : ids) active_[static_cast<int>(id)] = true;
    };
    // A reference into titles_, so the assignments below rename the legend entry in place;
    // dTempOnly and the default branch leave the previous moisture title as it was.
    std::string& moisture = titles_[static_cast<int>(ChartSeriesId::Moisture)];
    using enum ChartSeriesId;
    switch (type) {
        case LoggerKind::dVizmo3:
            on({T1, T2, T3, Shake, ErrFlag, Moisture});
            moisture = "Humidity";
            break;
        case LoggerKind::dVizmo4:
        case LoggerKind::d97:
            on({T1, T2, T3, Moisture});
            moisture = "Humidity";
            break;
        case LoggerKind::dTempOnly:
            on({T1});
            break;
        case LoggerKind::dAD:
            on({T1, Moisture});
            moisture = "AD cnt.";
            break;
        case LoggerKind::dAdMicro:
            on({T1, Moisture});
            moisture = "uM";
            break;
        default:  // dUnknown, dVadlec and codes past the known kinds
            break;
    }
}

DateTime TimeDeltaAt(const MeasurementColumns& columns, std::size_t i) {
    if (i == 0) return 0;
    const DateTime previous = columns.dateTime[i - 1];
    // A previous record dated before one minute after day 0 had no date yet, so the jump from it
    // to the first real date counts as no pause.
    if (previous < kRangeLead) return 0;
    return columns.dateTime[i] - previous;
}

ChartPoints::ChartPoints(const MeasurementColumns& columns)
    : x_(&columns.dateTime),
      t1_(&columns.t1),
      t2_(&columns.t2),
      t3_(&columns.t3),
      hum_(&columns.hum),
      count_(columns.size()) {}

void ChartPoints::TakeMarks(const MeasurementColumns& columns) {
    // Walks the chart's points in order but tests each by its source position, so a gap is
    // measured against the record before it in the columns even when that record is not shown.
    for (std::size_t i = 0; i < count_; ++i) {
        const std::uint32_t r = RecordOf(i);
        if (columns.mvs[r] == 1) shakes_.push_back(r);
        // Example: records 17 minutes apart differ by 17/1440 ≈ 0.0118 day, above 1/90 ≈ 0.0111
        // plus the slack, so the later one is marked; exactly 16 minutes apart is not.
        if (TimeDeltaAt(columns, r) > kGapMarkDelta + kGapSlack) gaps_.push_back(r);
    }
}

ChartPoints ChartPoints::Displayed(const MeasurementColumns& columns) {
    ChartPoints points(columns);
    // A file usually shows all its records: then the positions are 0..n-1
    // and need no list at all.
    if (columns.displayedRows.size() != columns.size()) {
        // Points at the columns' own list rather than copying it, so the columns must outlive
        // these points.
        points.shared_ = &columns.displayedRows;
        points.count_ = columns.displayedRows.size();
    }
    points.TakeMarks(columns);
    return points;
}

ChartPoints ChartPoints::All(const MeasurementColumns& columns) {
    ChartPoints points(columns);
    points.TakeMarks(columns);
    return points;
}

ChartPoints ChartPoints::InRange(const MeasurementColumns& columns, DateTime from, DateTime to) {
    // Either bound negative means no range, the same as the loader's unranged load.
    if (from < 0 || to < 0) return All(columns);
    std::vector<std::uint32_t> records;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const DateTime t = columns.dateTime[i];
        // Same open interval as the loader: with from = 10.0 and to = 12.0, a record at 9.9995
        // (under a minute early) is kept and one at exactly 12.9999 is not.
        if (from - kRangeLead < t && t < to + kRangeTail)
            records.push_back(static_cast<std::uint32_t>(i));
    }
    ChartPoints points(columns);
    // When the range keeps every record, no list is stored and point i stays source position i, as
    // in All.
    if (records.size() != columns.size()) {
        points.records_ = std::move(records);
        points.hasList_ = true;
        points.count_ = points.records_.size();
    }
    points.TakeMarks(columns);
    return points;
}

ChartPoints ChartPoints::Averaged(const AveragedSlices& slices) {
    // No TakeMarks here, so both mark lists stay empty; hum_ stays null, which makes Y read the
    // averaged moisture instead of raw counts.
    ChartPoints points;
    points.x_ = &slices.dateTime;
    points.t1_ = &slices.AT1;
    points.t2_ = &slices.AT2;
    points.t3_ = &slices.AT3;
    points.humAverage_ = &slices.AHUM;
    points.count_ = slices.size();
    return points;
}

double ChartPoints::TruncCount(double count) {
    // The fraction is dropped, so an average count of 412.7 draws as 412.
    return static_cast<double>(Trunc(count));
}

ChartPoints::Point ChartPoints::LinePoint(ChartSeriesId id, std::size_t i) const {
    // Only the four line series have a value per record; Shake and ErrFlag throw here and are read
    // through MarkPoint instead.
    if (id != ChartSeriesId::T1 && id != ChartSeriesId::T2 && id != ChartSeriesId::T3 &&
        id != ChartSeriesId::Moisture)
        throw std::invalid_argument("not a line series");
    const std::uint32_t r = RecordOf(i);
    return {X(r), Y(id, r)};
}

// Line series have no mark list and reach the throw below.
const std::vector<std::uint32_t>& ChartPoints::Marks(ChartSeriesId id) const {
    if (id == ChartSeriesId::Shake) return shakes_;
    if (id == ChartSeriesId::ErrFlag) return gaps_;
    throw std::invalid_argument("not a mark series");
}

std::size_t ChartPoints::MarkCount(ChartSeriesId id) const {
    return Marks(id).size();
}

ChartPoints::Point ChartPoints::MarkPoint(ChartSeriesId id, std::size_t i) const {
    // Marks are stored as source positions, so x comes straight from the source and y is the fixed
    // height every mark is drawn at.
    return {X(Marks(id)[i]), kMarkValue};
}

}  // namespace vizmo
