#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "protocol/Enums.h"
#include "viewer/DataColumns.h"
#include "viewer/Statistics.h"

namespace vizmo {

// The six series of the viewer's chart, in legend order. The window maps
// these descriptions onto its chart widget; nothing here knows the widget.
enum class ChartSeriesId : int { T1 = 0, T2, T3, Shake, ErrFlag, Moisture };
inline constexpr int kChartSeriesCount = 6;

enum class SeriesKind : std::uint8_t { Line, Points };
enum class SeriesMarks : std::uint8_t { None, Cross, Square };
enum class ValueAxis : std::uint8_t { Left, Right };

struct SeriesStyle {
    const char* title;  // initial legend title
    SeriesKind kind;
    SeriesMarks marks;
    ValueAxis axis;
    // 0xRRGGBB, or nothing for the chart's own palette colour.
    std::optional<std::uint32_t> colour;
    int lineWidth;
};

// How each series is drawn; series i of the chart is entry i.
const std::array<SeriesStyle, kChartSeriesCount>& ChartSeriesStyles();

// Which series are switched on and what the moisture series is called. The
// moisture series is a soil count, a dendrometer's raw count or micrometres,
// depending on the logger kind; kinds that say nothing about it keep the
// title the chart had before.
class ChartSetup {
  public:
    ChartSetup();

    // A file load shows everything but the gap marks until the file's kind is
    // known.
    void ActivateForLoad();
    // Switches every series off, then on again as the logger kind has them.
    void SetDeviceType(LoggerKind type);

    bool Active(ChartSeriesId id) const { return active_[static_cast<int>(id)]; }
    // The legend's check boxes switch series on and off by hand.
    void SetActive(ChartSeriesId id, bool on) { active_[static_cast<int>(id)] = on; }
    const std::string& Title(ChartSeriesId id) const { return titles_[static_cast<int>(id)]; }
    LoggerKind DeviceType() const { return deviceType_; }

  private:
    std::array<bool, kChartSeriesCount> active_{};
    std::array<std::string, kChartSeriesCount> titles_;
    LoggerKind deviceType_ = LoggerKind::dUnknown;
};

// Records further apart than this (16 minutes) get a gap mark.
inline constexpr DateTime kGapMarkDelta = 1.0 / 90;

// The chart's points of a set of records, read from the columns in place:
// the line series are one point per record, the shake and gap marks a short
// list of their own. Holds positions, never values, so a file's chart costs
// 4 bytes a shown record on top of the columns.
//
// A shake mark is a record with mvs 1 (only the third-generation soil logger
// writes it; other kinds' series 3 is switched off). A gap mark is a record
// more than 16 minutes after the record before it in the columns (not just
// the one before it on the chart); the first record, or one after a record
// without a date, has no gap.
class ChartPoints {
  public:
    struct Point {
        double x;  // date-time
        double y;
    };

    // Every displayed record of the columns (the display range of the load).
    static ChartPoints Displayed(const MeasurementColumns& columns);
    // Every record of the columns. Averaged slices pass markGaps false: their
    // spacing is the slice length, not a pause of the logger.
    static ChartPoints All(const MeasurementColumns& columns, bool markGaps = true);
    // The records a display range from..to shows, by the loader's rule:
    // from - 1 minute < dateTime < to + 0.9999 day; every record when a bound
    // is negative.
    static ChartPoints InRange(const MeasurementColumns& columns, DateTime from, DateTime to);

    std::size_t LineCount() const { return records_.size(); }
    // Point i of a line series (T1, T2, T3 or Moisture).
    Point LinePoint(ChartSeriesId id, std::size_t i) const;
    // Points of the shake or gap series, all at 1.0.
    std::size_t MarkCount(ChartSeriesId id) const;
    Point MarkPoint(ChartSeriesId id, std::size_t i) const;

    // The column position of line point i.
    std::uint32_t RecordOf(std::size_t i) const { return records_[i]; }
    // The columns the points are read from.
    const MeasurementColumns& Columns() const { return *columns_; }

  private:
    ChartPoints(const MeasurementColumns& columns, std::vector<std::uint32_t> records,
                bool markGaps);
    const std::vector<std::uint32_t>& Marks(ChartSeriesId id) const;

    const MeasurementColumns* columns_;
    std::vector<std::uint32_t> records_;
    std::vector<std::uint32_t> shakes_;
    std::vector<std::uint32_t> gaps_;
};

// Time between record i and the record before it in the columns, or 0 when
// there is none or it had no date yet (below one minute after day 0).
DateTime TimeDeltaAt(const MeasurementColumns& columns, std::size_t i);

// The averaged chart: one record a finished slice, at the slice centre, with
// the slice's average temperatures, its average moisture count with the
// fraction cut off, mvs 0 (so no shake marks) and the slice index as idx.
// Every record is displayed; draw it with ChartPoints::All(columns, false).
MeasurementColumns AveragedChartColumns(const std::vector<SliceStats>& slices,
                                        LoggerKind deviceType);
MeasurementColumns AveragedChartColumns(const AveragedSlices& slices, LoggerKind deviceType);

}  // namespace vizmo
