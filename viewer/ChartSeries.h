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
// list of their own. Holds positions, never values, and none at all when
// the points are every record (or every displayed one of a file that shows
// all its records), so a chart costs next to nothing on top of its source.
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
    // Every record of the columns.
    static ChartPoints All(const MeasurementColumns& columns);
    // The records a display range from..to shows, by the loader's rule:
    // from - 1 minute < dateTime < to + 0.9999 day; every record when a bound
    // is negative.
    static ChartPoints InRange(const MeasurementColumns& columns, DateTime from, DateTime to);
    // The averaged chart: one point a finished slice, at the slice centre,
    // with the slice's average temperatures and its average moisture count
    // with the fraction cut off. No marks: the closing record's mvs is no
    // shake of the slice, and the spacing of slices is no pause of the logger.
    static ChartPoints Averaged(const AveragedSlices& slices);

    std::size_t LineCount() const { return count_; }
    // Point i of a line series (T1, T2, T3 or Moisture).
    Point LinePoint(ChartSeriesId id, std::size_t i) const;
    // Points of the shake or gap series, all at 1.0.
    std::size_t MarkCount(ChartSeriesId id) const;
    Point MarkPoint(ChartSeriesId id, std::size_t i) const;

    // The source position of line point i.
    std::uint32_t RecordOf(std::size_t i) const {
        if (shared_ != nullptr) return (*shared_)[i];
        return hasList_ ? records_[i] : static_cast<std::uint32_t>(i);
    }
    // The time and the value of source position r.
    DateTime X(std::uint32_t r) const { return (*x_)[r]; }
    double Y(ChartSeriesId id, std::uint32_t r) const {
        switch (id) {
            case ChartSeriesId::T1:
                return (*t1_)[r];
            case ChartSeriesId::T2:
                return (*t2_)[r];
            case ChartSeriesId::T3:
                return (*t3_)[r];
            default:
                return hum_ != nullptr ? static_cast<double>((*hum_)[r])
                                       : TruncCount((*humAverage_)[r]);
        }
    }
    // How many records the source holds now: fewer than when the points were
    // taken means it was emptied under them.
    std::size_t SourceSize() const { return x_->size(); }

  private:
    ChartPoints() = default;
    explicit ChartPoints(const MeasurementColumns& columns);
    void TakeMarks(const MeasurementColumns& columns);
    const std::vector<std::uint32_t>& Marks(ChartSeriesId id) const;
    static double TruncCount(double count);

    const std::vector<DateTime>* x_ = nullptr;
    const std::vector<double>* t1_ = nullptr;
    const std::vector<double>* t2_ = nullptr;
    const std::vector<double>* t3_ = nullptr;
    const std::vector<std::int32_t>* hum_ = nullptr;   // raw counts, or
    const std::vector<double>* humAverage_ = nullptr;  // averaged ones
    // Point i is source position i unless the positions are the source's
    // own list (a file's displayed rows) or ours.
    const std::vector<std::uint32_t>* shared_ = nullptr;
    std::vector<std::uint32_t> records_;
    bool hasList_ = false;
    std::size_t count_ = 0;
    std::vector<std::uint32_t> shakes_;
    std::vector<std::uint32_t> gaps_;
};

// Time between record i and the record before it in the columns, or 0 when
// there is none or it had no date yet (below one minute after day 0).
DateTime TimeDeltaAt(const MeasurementColumns& columns, std::size_t i);

}  // namespace vizmo
