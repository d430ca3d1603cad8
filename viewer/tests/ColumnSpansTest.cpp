/*
 * Checks PolylineSpans, which turns a polyline in pixel coordinates into one vertical run per
 * pixel column from left to right. Each run holds the lowest and highest row the line reaches in
 * that column. The equality operator lets whole span vectors be compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "viewer/ColumnSpans.h"

namespace vizmo {

// Declared in vizmo, beside ColumnSpan, so the vector comparison inside EXPECT_EQ finds it by
// argument-dependent lookup.
bool operator==(const ColumnSpan& a, const ColumnSpan& b) {
    return a.x == b.x && a.top == b.top && a.bottom == b.bottom;
}

namespace {

using Spans = std::vector<ColumnSpan>;

TEST(ColumnSpansTest, EachColumnCoversTheRowsTheLinePassesThere) {
    const double nan = std::nan("");
    struct Case {
        const char* what;
        std::vector<PixelPoint> points;
        int left, right;
        Spans want;
    };
    // Columns and rows are truncated positions, so 10.2 and 10.4 both give row 10. The line's row
    // at a column edge closes one run and opens the next: the line from (-10,0) to (10,100) is at
    // 90 at x=8 and at 95 at x=9.
    const Case cases[] = {
        {"a flat line covers one row in every column it crosses",
         {{0.5, 10.2}, {3.5, 10.4}},
         0,
         9,
         {{0, 10, 10}, {1, 10, 10}, {2, 10, 10}, {3, 10, 10}}},
        // The first, lowest, highest and last point of one column, then the
        // next column: one run each, the join shared at their edge.
        {"a dense column is one run from its lowest to its highest row",
         {{4.1, 50}, {4.3, 90}, {4.6, 5}, {4.9, 40}, {5.2, 41}},
         0,
         9,
         {{4, 5, 90}, {5, 40, 41}}},
        {"a steep step splits its rise between the two columns",
         {{1.5, 0}, {2.5, 100}},
         0,
         9,
         {{1, 0, 50}, {2, 50, 100}}},
        {"a gap breaks the line: nothing joins across it",
         {{1.5, 10}, {2.5, nan}, {6.5, 90}, {7.5, 90}},
         0,
         9,
         {{1, 10, 10}, {6, 90, 90}, {7, 90, 90}}},
        {"columns outside the chart are left out, the line into it is kept",
         {{-10, 0}, {10, 100}, {5000, 100}},
         8,
         11,
         {{8, 90, 95}, {9, 95, 100}, {10, 100, 100}, {11, 100, 100}}},
        {"no columns, no runs", {{1, 1}, {2, 2}}, 5, 4, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PolylineSpans(c.points, c.left, c.right), c.want) << c.what;
}

}  // namespace
}  // namespace vizmo
