/*
 * Picks which line points a chart draws over a time range. The constructor records the column
 * count, orders positions by time when the T1 times are out of order, and builds a min/max pyramid
 * per line series over those positions. Plan turns a range and a column count into column
 * boundaries by binary search over the times, shared by all series; Visible then takes each
 * column's extremes from the series' pyramid. Every read goes through RecordAt, so pyramids,
 * searches and output see one time order.
 */
#include "viewer/ChartDetail.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vizmo {

namespace {

// The smallest block of the pyramid: shorter runs are read point by point,
// which costs less than a level of blocks would in memory.
constexpr std::size_t kBlock = 8;
// Positions within a block are kept in 16 bits, so blocks stop growing at
// this size; a longer run takes several of them.
constexpr std::size_t kLargestBlock = 65536;

// Only series styled as lines get a pyramid or any points from Visible.
bool IsLine(ChartSeriesId id) {
    return ChartSeriesStyles()[static_cast<int>(id)].kind == SeriesKind::Line;
}

}  // namespace

ChartDetail::ChartDetail(ChartPoints points)
    : points_(std::move(points)), columnCount_(points_.SourceSize()) {
    // Only T1's times are checked: XAt ignores the series, so one order serves all. stable_sort
    // keeps records of equal time in stored order.
    const std::size_t n = points_.LineCount();
    bool sorted = true;
    for (std::size_t i = 1; i < n && sorted; ++i)
        sorted = points_.LinePoint(ChartSeriesId::T1, i - 1).x <=
                 points_.LinePoint(ChartSeriesId::T1, i).x;
    if (!sorted) {
        order_.resize(n);
        std::iota(order_.begin(), order_.end(), 0u);
        std::stable_sort(order_.begin(), order_.end(), [this](std::uint32_t a, std::uint32_t b) {
            return points_.LinePoint(ChartSeriesId::T1, a).x <
                   points_.LinePoint(ChartSeriesId::T1, b).x;
        });
    }
    // Built after order_, since the pyramids read values in time order through it. Each keeps a
    // pointer to this object, which cannot be copied or moved.
    for (int i = 0; i < kChartSeriesCount; ++i) {
        const auto id = static_cast<ChartSeriesId>(i);
        if (IsLine(id)) pyramids_[i] = Pyramid(*this, id);
    }
}

DateTime ChartDetail::FirstX() const {
    return XAt(0);
}

DateTime ChartDetail::LastX() const {
    return XAt(points_.LineCount() - 1);
}

std::size_t ChartDetail::LowerBound(DateTime x, std::size_t from, std::size_t to) const {
    return FirstWhere(from, to, [&](std::size_t k) { return !(XAt(k) < x); });
}

ChartDetail::Pyramid::Pyramid(const ChartDetail& owner, ChartSeriesId id)
    : owner_(&owner), id_(id) {
    const std::size_t n = owner.points_.LineCount();
    // Below two blocks no level is built and MinMax reads each point.
    if (n < 2 * kBlock) return;
    // Level 0 from the points, each further level from pairs of the one below.
    std::vector<std::uint16_t> low, high;
    low.reserve(n / kBlock);
    high.reserve(n / kBlock);
    // Only full blocks get an entry: with 43 points level 0 covers 0..39, and MinMax reads the
    // last three one by one.
    for (std::size_t b = 0; b + kBlock <= n; b += kBlock) {
        std::size_t lo = b, hi = b;
        double loY = owner.YAt(id, b), hiY = loY;
        for (std::size_t k = b + 1; k < b + kBlock; ++k) {
            const double y = owner.YAt(id, k);
            if (y < loY) loY = y, lo = k;
            if (y > hiY) hiY = y, hi = k;
        }
        low.push_back(static_cast<std::uint16_t>(lo - b));
        high.push_back(static_cast<std::uint16_t>(hi - b));
    }
    lowest_.push_back(std::move(low));
    highest_.push_back(std::move(high));
    std::size_t size = kBlock;
    // Each level halves the block count, dropping an odd last block, and stops at one block or at
    // blocks of 65536 points, whose offsets still fit 16 bits. With 40 points: level 0 has five
    // blocks, level 1 two of 16, level 2 one of 32.
    while (lowest_.back().size() >= 2 && 2 * size <= kLargestBlock) {
        const std::vector<std::uint16_t>& belowLow = lowest_.back();
        const std::vector<std::uint16_t>& belowHigh = highest_.back();
        std::vector<std::uint16_t> upLow(belowLow.size() / 2), upHigh(belowLow.size() / 2);
        for (std::size_t j = 0; j < upLow.size(); ++j) {
            // The pair's halves start at `left` and `left + size`; offsets
            // into the upper block count from `left`.
            const std::size_t left = 2 * j * size;
            // Strict comparisons keep the earlier point on a tie, as level 0 does.
            const std::size_t a = left + belowLow[2 * j], b = left + size + belowLow[2 * j + 1];
            upLow[j] =
                static_cast<std::uint16_t>((owner.YAt(id, b) < owner.YAt(id, a) ? b : a) - left);
            const std::size_t c = left + belowHigh[2 * j], d = left + size + belowHigh[2 * j + 1];
            upHigh[j] =
                static_cast<std::uint16_t>((owner.YAt(id, d) > owner.YAt(id, c) ? d : c) - left);
        }
        lowest_.push_back(std::move(upLow));
        highest_.push_back(std::move(upHigh));
        size *= 2;
    }
}

std::pair<std::size_t, std::size_t> ChartDetail::Pyramid::MinMax(std::size_t first,
                                                                 std::size_t last) const {
    // Seeded with the first point; the strict comparisons in take keep the earliest position among
    // equal values.
    std::size_t lo = first, hi = first;
    double loY = owner_->YAt(id_, first), hiY = loY;
    const auto take = [&](std::size_t lowAt, std::size_t highAt) {
        const double l = owner_->YAt(id_, lowAt);
        if (l < loY) loY = l, lo = lowAt;
        const double h = owner_->YAt(id_, highAt);
        if (h > hiY) hiY = h, hi = highAt;
    };
    std::size_t k = first;
    while (k < last) {
        // A block is used only when it starts on a block boundary and ends within the run; as last
        // never exceeds the point count, it always has an entry. MinMax(3, 40) over 40 points
        // reads 3..7 singly, then block 8..15 of level 0, 16..31 of level 1 and 32..39 of level 0.
        if (lowest_.empty() || k % kBlock != 0 || k + kBlock > last) {
            take(k, k);
            ++k;
            continue;
        }
        // The largest block that starts here and ends within the run.
        std::size_t level = 0, size = kBlock;
        // Climbing needs k aligned to the doubled size and the doubled block to end within the
        // run, which also guarantees the upper level holds that entry.
        while (level + 1 < lowest_.size() && k % (2 * size) == 0 && k + 2 * size <= last) {
            ++level;
            size *= 2;
        }
        take(k + lowest_[level][k / size], k + highest_[level][k / size]);
        k += size;
    }
    return {lo, hi};
}

ChartDetail::Layout ChartDetail::Plan(DateTime lower, DateTime upper, int columns) const {
    Layout layout;
    const std::size_t n = points_.LineCount();
    // An empty layout has everyPoint set and shownLast equal to shownFirst, so Visible returns
    // nothing for it.
    if (n == 0 || Stale() || !(upper >= lower)) return layout;
    columns = std::max(columns, 1);
    const std::size_t first = LowerBound(lower, 0, n);
    // Past the last point at or before upper.
    const std::size_t last =
        FirstWhere(first, n, [&](std::size_t k) { return !(XAt(k) <= upper); });
    layout.first = first;
    layout.last = last;
    // The neighbouring point on each side, when there is one, lets the line run on to the chart's
    // edges.
    layout.shownFirst = first > 0 ? first - 1 : first;
    layout.shownLast = last < n ? last + 1 : last;
    // At 800 columns up to 3200 points in range are drawn one by one.
    layout.everyPoint = last - first <= kFullDetailPerColumn * static_cast<std::size_t>(columns);
    if (layout.everyPoint) return layout;

    layout.columnEnds.reserve(static_cast<std::size_t>(columns));
    const double width = (upper - lower) / columns;
    std::size_t k = first;
    while (k < last) {
        // With lower 0 and width 2, a point at 4.5 lies in column 2, which ends at the first point
        // at or after 6. The max with k + 1 makes each column take at least its first point so the
        // loop advances; columns without points get no entry, and the last column takes all up to
        // last.
        const double column = std::floor((XAt(k) - lower) / width);
        const std::size_t end =
            column >= columns - 1
                ? last
                : std::max(k + 1, LowerBound(lower + (column + 1) * width, k + 1, last));
        layout.columnEnds.push_back(static_cast<std::uint32_t>(end));
        k = end;
    }
    return layout;
}

std::vector<ChartPoints::Point> ChartDetail::Visible(ChartSeriesId id, DateTime lower,
                                                     DateTime upper, int columns) const {
    return Visible(id, Plan(lower, upper, columns));
}

std::vector<ChartPoints::Point> ChartDetail::Visible(ChartSeriesId id, const Layout& layout) const {
    std::vector<ChartPoints::Point> out;
    if (!IsLine(id) || Stale() || layout.shownLast <= layout.shownFirst) return out;
    if (layout.everyPoint) {
        out.reserve(layout.shownLast - layout.shownFirst);
        for (std::size_t k = layout.shownFirst; k < layout.shownLast; ++k) out.push_back(At(id, k));
        return out;
    }

    out.reserve(4 * layout.columnEnds.size() + 2);
    if (layout.shownFirst < layout.first) out.push_back(At(id, layout.shownFirst));
    const Pyramid& pyramid = pyramids_[static_cast<int>(id)];
    std::size_t k = layout.first;
    for (const std::uint32_t end : layout.columnEnds) {
        const auto [lo, hi] = pyramid.MinMax(k, end);
        // Positions are in time order, so sorting keeps the picks in drawing order; unique drops
        // repeats, so a one-point column adds one point and each column two to four.
        std::size_t picks[] = {k, lo, hi, end - 1};
        std::sort(std::begin(picks), std::end(picks));
        const std::size_t* pickEnd = std::unique(std::begin(picks), std::end(picks));
        for (const std::size_t* p = picks; p != pickEnd; ++p) out.push_back(At(id, *p));
        k = end;
    }
    // layout.last is the first point after the range.
    if (layout.last < layout.shownLast) out.push_back(At(id, layout.last));
    return out;
}

}  // namespace vizmo
