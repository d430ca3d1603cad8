#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/DateTime.h"
#include "viewer/ChartSeries.h"

namespace vizmo {

// Level of detail for the chart's line series. A whole file is half a
// million points a series, far more than a chart has pixel columns, and a
// chart widget that walks them all on every redraw cannot follow a pan. So
// the window hands its chart only what the visible range needs: per pixel
// column the first, the lowest, the highest and the last point (in time
// order), which draws the same line as every point would, and every point
// as it is once a column holds only a few.
//
// Each line series keeps a min/max pyramid (blocks of 8, 16, 32, ... points
// holding where their lowest and highest point sits), built once per set of
// points, about 1 byte a point; a column's extremes then cost a few block
// look-ups instead of a pass over its points. The points themselves are
// read from the ChartPoints (and through them the columns) in place.
class ChartDetail {
  public:
    // Takes the points; reads the columns they refer to on every call.
    explicit ChartDetail(ChartPoints points);
    ChartDetail(const ChartDetail&) = delete;
    ChartDetail& operator=(const ChartDetail&) = delete;

    const ChartPoints& Points() const { return points_; }
    // True once the columns hold fewer records than when the points were
    // taken (a download's start empties them): the points may then name
    // records that are gone, and nothing may be read through them until
    // the chart takes new points.
    bool Stale() const { return points_.SourceSize() < columnCount_; }
    // The time span of the line points (the first and the last in time), or
    // nothing when there are none.
    bool Empty() const { return points_.LineCount() == 0; }
    DateTime FirstX() const;
    DateTime LastX() const;

    // The points of line series `id` that draw it over lower..upper (day
    // numbers) at `columns` pixel columns, in time order: the columns'
    // first, lowest, highest and last points, or every point when the range
    // holds no more than kFullDetailPerColumn a column. The nearest point
    // outside the range on either side is included, so the line runs on to
    // the chart's edges.
    std::vector<ChartPoints::Point> Visible(ChartSeriesId id, DateTime lower, DateTime upper,
                                            int columns) const;

    // Which points fall in which pixel column depends only on their times,
    // which every line series shares: worked out once for a redraw, then
    // read by each series' Visible.
    struct Layout {
        std::size_t shownFirst = 0;             // the point before the range, if any
        std::size_t first = 0;                  // the first point in the range
        std::size_t last = 0;                   // past the last point in the range
        std::size_t shownLast = 0;              // past the point after the range, if any
        bool everyPoint = true;                 // few enough to draw each one
        std::vector<std::uint32_t> columnEnds;  // past each pixel column's points
    };
    Layout Plan(DateTime lower, DateTime upper, int columns) const;
    std::vector<ChartPoints::Point> Visible(ChartSeriesId id, const Layout& layout) const;

    static constexpr std::size_t kFullDetailPerColumn = 4;

  private:
    class Pyramid {
      public:
        Pyramid() = default;
        Pyramid(const ChartDetail& owner, ChartSeriesId id);
        // Positions (in time order) of the lowest and highest point of
        // first..last-1 (first < last).
        std::pair<std::size_t, std::size_t> MinMax(std::size_t first, std::size_t last) const;

      private:
        const ChartDetail* owner_ = nullptr;
        ChartSeriesId id_ = ChartSeriesId::T1;
        // Level L holds blocks of kBlock << L points: where in its block
        // the block's lowest and highest point sit.
        std::vector<std::vector<std::uint16_t>> lowest_;
        std::vector<std::vector<std::uint16_t>> highest_;
    };

    // Point k in time order. The time and the value are read apart, as a
    // search needs only the one and a column's extremes only the other:
    // a redraw reads some hundred thousand of them, mostly cache misses.
    ChartPoints::Point At(ChartSeriesId id, std::size_t k) const { return {XAt(k), YAt(id, k)}; }
    std::uint32_t RecordAt(std::size_t k) const {
        return points_.RecordOf(order_.empty() ? k : order_[k]);
    }
    DateTime XAt(std::size_t k) const { return points_.X(RecordAt(k)); }
    double YAt(ChartSeriesId id, std::size_t k) const { return points_.Y(id, RecordAt(k)); }
    // First position in from..to for which `reached` holds (to when none),
    // `reached` being false up to some position and true from there on.
    template <class Reached>
    static std::size_t FirstWhere(std::size_t from, std::size_t to, Reached reached) {
        while (from < to) {
            const std::size_t mid = from + (to - from) / 2;
            if (reached(mid))
                to = mid;
            else
                from = mid + 1;
        }
        return from;
    }
    // First position in time order at or after x (x later than every
    // point: the count), searched in from..to.
    std::size_t LowerBound(DateTime x, std::size_t from, std::size_t to) const;

    ChartPoints points_;
    std::size_t columnCount_ = 0;
    // Empty when the points are in time order already (a file's are, unless
    // a clock was set back); else the time order of the line points.
    std::vector<std::uint32_t> order_;
    std::array<Pyramid, kChartSeriesCount> pyramids_;
};

}  // namespace vizmo
