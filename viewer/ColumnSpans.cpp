/*
 * Turns a pixel-space polyline into one vertical run of rows per pixel column between left and
 * right, so a dense series can be drawn as short vertical strokes. A point starts a new piece when
 * it or the point before it is NaN; otherwise it joins the previous point by a segment. Every
 * column a piece touches widens that column's top and bottom bounds. Columns never touched are
 * dropped at the end.
 */
#include "viewer/ColumnSpans.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vizmo {

std::vector<ColumnSpan> PolylineSpans(const std::vector<PixelPoint>& points, int left, int right) {
    std::vector<ColumnSpan> spans;
    if (right < left) return spans;
    const std::size_t width = static_cast<std::size_t>(right - left) + 1;
    // INT_MAX above INT_MIN marks a column nothing has touched; the final pass keeps only columns
    // where top <= bottom.
    std::vector<int> top(width, INT_MAX), bottom(width, INT_MIN);
    const auto cover = [&](int column, double y0, double y1) {
        const std::size_t c = static_cast<std::size_t>(column - left);
        const int a = static_cast<int>(std::lround(std::min(y0, y1)));
        const int b = static_cast<int>(std::lround(std::max(y0, y1)));
        top[c] = std::min(top[c], a);
        bottom[c] = std::max(bottom[c], b);
    };
    // Far outside the chart a height can pass what an int holds; rows beyond
    // a few screens are clipped anyway.
    const auto clampY = [](double y) { return std::clamp(y, -1e6, 1e6); };
    for (std::size_t i = 0; i < points.size(); ++i) {
        const PixelPoint& p = points[i];
        if (std::isnan(p.x) || std::isnan(p.y)) continue;
        const bool joined = i > 0 && !std::isnan(points[i - 1].x) && !std::isnan(points[i - 1].y);
        if (!joined) {
            // A point on its own (the line starts or resumes here).
            const double column = std::floor(p.x);
            if (column >= left && column <= right)
                cover(static_cast<int>(column), clampY(p.y), clampY(p.y));
            continue;
        }
        const PixelPoint& q = points[i - 1];
        const double x0 = q.x, x1 = p.x, y0 = clampY(q.y), y1 = clampY(p.y);
        const double from = std::max(std::floor(x0), static_cast<double>(left));
        const double to = std::min(std::floor(x1), static_cast<double>(right));
        for (double column = from; column <= to; column += 1) {
            // A segment whose x does not advance covers all rows between its two ends in the
            // column it sits in.
            if (x1 <= x0) {
                cover(static_cast<int>(column), y0, y1);
                continue;
            }
            // The segment's heights where it enters and leaves this column.
            const double xa = std::max(x0, column), xb = std::min(x1, column + 1);
            const double slope = (y1 - y0) / (x1 - x0);
            // Example: from (10.5, 0) to (12.5, 4) the slope is 2, so column 10 gets rows 0..1,
            // column 11 rows 1..3 and column 12 rows 3..4. Neighbouring columns share the boundary
            // height, so the runs join up.
            cover(static_cast<int>(column), y0 + slope * (xa - x0), y0 + slope * (xb - x0));
        }
    }
    for (std::size_t c = 0; c < width; ++c)
        if (top[c] <= bottom[c]) spans.push_back({left + static_cast<int>(c), top[c], bottom[c]});
    return spans;
}

}  // namespace vizmo
