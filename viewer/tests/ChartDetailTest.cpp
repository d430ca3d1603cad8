/*
 * Tests ChartDetail, which thins a chart series to what a number of pixel columns can show. In
 * every pixel column, Visible must keep the first and last point in time and the lowest and
 * highest y. It must also add the nearest point outside the range on each side and return at most
 * four points per column plus those two, in time order. With two points a column they pass through
 * unchanged. Brute-force scans over Jagged data, including data whose clock jumps back, serve as
 * the reference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/DateTime.h"
#include "viewer/ChartDetail.h"
#include "viewer/ViewerModel.h"
#include "viewer/tests/ViewerTestSupport.h"

namespace vizmo {
namespace {

using Point = ChartPoints::Point;
using testing::MakeMeasurement;

// DateTime counts days, so kStep is a quarter hour as a fraction of a day.
const DateTime kStart = EncodeDateTime(2024, 3, 5, 0, 0, 0);
const DateTime kStep = EncodeTime(0, 15, 0);

// `count` records a quarter-hour apart with jagged values (single spikes,
// runs of equal values, negative "no sensor" readings); with `setBack`, the
// clock jumps back a day in the middle, as after a wrong clock was mended.
MeasurementColumns Jagged(int count, bool setBack) {
    MeasurementColumns columns;
    std::uint32_t seed = 12345;
    for (int i = 0; i < count; ++i) {
        // The fixed seed gives the same values on every run; r is taken from the higher bits of
        // the state and lies in 0 to 999.
        seed = seed * 1103515245u + 12345u;
        const int r = static_cast<int>((seed >> 16) % 1000);
        DateTime at = kStart + kStep * i;
        // Subtracting 1.0 moves the second half a day back, so its times overlap those of the
        // first half.
        if (setBack && i >= count / 2) at -= 1.0;
        // When r is divisible by 97 the reading is -100; otherwise t1 runs from 0 to 24.5 in
        // halves.
        const double t1 = r % 97 == 0 ? -100 : (r % 50) / 2.0;
        // T2 stays at 5.0 for the first 20 of every 40 records, giving runs of equal values.
        const double t2 = i % 40 < 20 ? 5.0 : 5.0 + r / 100.0;
        AppendMeasurement(columns,
                          MakeMeasurement(at, t1, t2, -t1, r % 13 == 0 ? 3000 + r : 500 + i, 0));
    }
    return columns;
}

// Every line point of the series in time order (ties in column order).
std::vector<Point> InTimeOrder(const ChartPoints& points, ChartSeriesId id) {
    std::vector<Point> all;
    for (std::size_t i = 0; i < points.LineCount(); ++i) all.push_back(points.LinePoint(id, i));
    // stable_sort keeps points with equal x in their column order; the setBack data is not in time
    // order to begin with.
    std::stable_sort(all.begin(), all.end(),
                     [](const Point& a, const Point& b) { return a.x < b.x; });
    return all;
}

bool Same(const Point& a, const Point& b) {
    // Exact comparison, since Visible must hand back stored points, not computed ones.
    return a.x == b.x && a.y == b.y;
}

TEST(ChartDetailTest, EachPixelColumnKeepsItsEndsAndExtremesAndTheLineRunsToTheEdges) {
    struct Case {
        bool setBack;
        int columns;
        double from, to;  // fractions of the span
    };
    const Case cases[] = {
        {false, 50, 0, 1},      {false, 37, 0.3, 0.61}, {true, 64, 0, 1},
        {true, 23, 0.45, 0.55}, {false, 1, 0, 1},
    };
    const MeasurementColumns columns = Jagged(6000, false);
    const MeasurementColumns setBack = Jagged(6000, true);
    for (const Case& c : cases) {
        const ChartDetail detail(ChartPoints::All(c.setBack ? setBack : columns));
        const DateTime span = detail.LastX() - detail.FirstX();
        const DateTime lower = detail.FirstX() + c.from * span;
        const DateTime upper = detail.FirstX() + c.to * span;
        // Each pixel column's width in days; a whole span over 50 columns gives span/50.
        const double width = (upper - lower) / c.columns;
        for (const ChartSeriesId id :
             {ChartSeriesId::T1, ChartSeriesId::T2, ChartSeriesId::T3, ChartSeriesId::Moisture}) {
            SCOPED_TRACE(::testing::Message()
                         << "case " << (&c - cases) << " series " << static_cast<int>(id));
            const std::vector<Point> all = InTimeOrder(detail.Points(), id);
            const std::vector<Point> shown = detail.Visible(id, lower, upper, c.columns);
            ASSERT_LE(shown.size(), 4u * c.columns + 2);
            // Fewer points than the series holds, so each case is actually thinned, the
            // single-column case included.
            ASSERT_LT(shown.size(), all.size());
            // A subsequence of the points in time order.
            std::size_t at = 0;
            for (const Point& p : shown) {
                while (at < all.size() && !Same(all[at], p)) ++at;
                ASSERT_LT(at, all.size()) << "not in time order or not a point: " << p.x;
                ++at;
            }
            // The nearest points outside the range on either side.
            const auto firstIn =
                std::find_if(all.begin(), all.end(), [&](const Point& p) { return p.x >= lower; });
            const auto pastIn =
                std::find_if(all.begin(), all.end(), [&](const Point& p) { return p.x > upper; });
            // When points lie before lower, the first shown is the one just before it; likewise
            // the last shown is the first point after upper.
            if (firstIn != all.begin()) {
                EXPECT_TRUE(Same(shown.front(), *(firstIn - 1)));
            }
            if (pastIn != all.end()) {
                EXPECT_TRUE(Same(shown.back(), *pastIn));
            }

            for (int col = 0; col < c.columns; ++col) {
                const auto inColumn = [&](const Point& p) {
                    if (p.x < lower || p.x > upper) return false;
                    // floor picks the column; a point at exactly upper would give c.columns and is
                    // clamped into the last column, e.g. 50 becomes 49 with 50 columns.
                    const int k = std::min(static_cast<int>(std::floor((p.x - lower) / width)),
                                           c.columns - 1);
                    return k == col;
                };
                std::vector<Point> want, got;
                std::copy_if(all.begin(), all.end(), std::back_inserter(want), inColumn);
                std::copy_if(shown.begin(), shown.end(), std::back_inserter(got), inColumn);
                // A column has shown points exactly when it has any points at all.
                ASSERT_EQ(want.empty(), got.empty()) << "column " << col;
                if (want.empty()) continue;
                EXPECT_TRUE(Same(got.front(), want.front())) << "column " << col;
                EXPECT_TRUE(Same(got.back(), want.back())) << "column " << col;
                const auto byY = [](const Point& a, const Point& b) { return a.y < b.y; };
                EXPECT_EQ(std::min_element(got.begin(), got.end(), byY)->y,
                          std::min_element(want.begin(), want.end(), byY)->y)
                    << "column " << col;
                EXPECT_EQ(std::max_element(got.begin(), got.end(), byY)->y,
                          std::max_element(want.begin(), want.end(), byY)->y)
                    << "column " << col;
            }
        }
    }
}

TEST(ChartDetailTest, ColumnsLongerThanTheLargestBlockFindTheirExtremes) {
    // Two columns of 70,000 points each: each spans several of the largest
    // blocks and a ragged rest.
    const MeasurementColumns columns = Jagged(140'003, false);
    const ChartDetail detail(ChartPoints::All(columns));
    for (const ChartSeriesId id : {ChartSeriesId::T2, ChartSeriesId::Moisture}) {
        const std::vector<Point> all = InTimeOrder(detail.Points(), id);
        const DateTime middle = (detail.FirstX() + detail.LastX()) / 2;
        // With two columns over the whole span, the column boundary is the middle time, so each
        // half below is one column.
        const std::vector<Point> shown = detail.Visible(id, detail.FirstX(), detail.LastX(), 2);
        for (const bool left : {true, false}) {
            // A point at exactly middle counts to the right half, as floor also places it in
            // column 1.
            const auto inHalf = [&](const Point& p) { return (p.x < middle) == left; };
            double wantLow = 1e9, wantHigh = -1e9, gotLow = 1e9, gotHigh = -1e9;
            for (const Point& p : all)
                if (inHalf(p)) wantLow = std::min(wantLow, p.y), wantHigh = std::max(wantHigh, p.y);
            for (const Point& p : shown)
                if (inHalf(p)) gotLow = std::min(gotLow, p.y), gotHigh = std::max(gotHigh, p.y);
            EXPECT_EQ(gotLow, wantLow) << static_cast<int>(id) << " left " << left;
            EXPECT_EQ(gotHigh, wantHigh) << static_cast<int>(id) << " left " << left;
        }
    }
}

TEST(ChartDetailTest, AFewPointsAColumnAreHandedOverAsTheyAre) {
    const MeasurementColumns columns = Jagged(3000, false);
    const ChartDetail detail(ChartPoints::All(columns));
    const std::vector<Point> all = InTimeOrder(detail.Points(), ChartSeriesId::T1);
    // 200 points at 100 columns, and the neighbour on either side.
    const DateTime lower = all[1000].x, upper = all[1199].x;
    const std::vector<Point> shown = detail.Visible(ChartSeriesId::T1, lower, upper, 100);
    // 200 points at two a column pass unchanged, plus the neighbours all[999] and all[1200],
    // giving 202 in order.
    ASSERT_EQ(shown.size(), 202u);
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_TRUE(Same(shown[i], all[999 + i])) << i;

    // The whole span of a tiny series, and a range between two points.
    const MeasurementColumns few = Jagged(3, false);
    const ChartDetail small(ChartPoints::All(few));
    // Three points at 800 columns all come back.
    EXPECT_EQ(small.Visible(ChartSeriesId::Moisture, small.FirstX(), small.LastX(), 800).size(),
              3u);
    // 0.2 and 0.8 of a step both lie between the first two records, so only those two neighbours
    // come back.
    EXPECT_EQ(
        small.Visible(ChartSeriesId::T1, kStart + 0.2 * kStep, kStart + 0.8 * kStep, 800).size(),
        2u);
    // Columns emptied under the points (a download's start): nothing is read.
    MeasurementColumns emptied = Jagged(100, false);
    const ChartDetail before(ChartPoints::All(emptied));
    EXPECT_FALSE(before.Stale());
    // Clearing the columns after the detail was built makes it stale, and Visible then returns
    // nothing instead of reading them.
    emptied.clear();
    EXPECT_TRUE(before.Stale());
    EXPECT_TRUE(before.Visible(ChartSeriesId::T1, kStart, kStart + 1, 10).empty());

    const MeasurementColumns empty;
    const ChartDetail none(ChartPoints::All(empty));
    EXPECT_TRUE(none.Empty());
    // A series with no points gives an empty result for any range.
    EXPECT_TRUE(none.Visible(ChartSeriesId::T1, 0, 1, 10).empty());
}

}  // namespace
}  // namespace vizmo
