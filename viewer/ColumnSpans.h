#pragma once

#include <vector>

namespace vizmo {

// A line through time runs left to right: in each pixel column it crosses it
// covers one run of rows. Drawn as those runs, a series squeezed from half a
// million records into a chart's width inks each pixel once, where drawing
// its segments one by one inks the tall strokes of a dense curve over and
// over again.
struct PixelPoint {
    double x;
    double y;  // NaN: a gap, the line breaks there
};

struct ColumnSpan {
    int x;
    int top;     // first row
    int bottom;  // last row (top <= bottom)
};

// The runs of the polyline through `points` (x never decreasing), one per
// pixel column from `left` to `right` (inclusive) that the line crosses, in
// column order. Each segment covers, in every column it passes, the rows
// between its heights at that column's edges; rows are the heights rounded.
std::vector<ColumnSpan> PolylineSpans(const std::vector<PixelPoint>& points, int left, int right);

}  // namespace vizmo
