/*
 * Draws a QCPGraph's line as filled rectangles instead of stroked segments. Each rectangle covers
 * one pixel column's vertical run, as computed by PolylineSpans from the already-mapped pixel
 * points and clipped to the axis rect's columns. Any pen or painter state the rectangles cannot
 * reproduce is handed back to QCPGraph's own drawing.
 */
#include "app/window/SpanGraph.h"

#include <algorithm>
#include <vector>

#include "viewer/ColumnSpans.h"

namespace vizmo {

SpanGraph::SpanGraph(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis) {}

void SpanGraph::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const {
    const QPen pen = painter->pen();
    // Dashed or other styled pens, fully transparent pens, antialiased or vectorized (printed)
    // painting, and a missing or vertical key axis all need real strokes.
    if (pen.style() != Qt::SolidLine || pen.color().alpha() == 0 || painter->antialiasing() ||
        painter->modes().testFlag(QCPPainter::pmVectorized) || keyAxis() == nullptr ||
        keyAxis()->orientation() != Qt::Horizontal) {
        QCPGraph::drawLinePlot(painter, lines);
        return;
    }
    std::vector<PixelPoint> points;
    points.reserve(static_cast<std::size_t>(lines.size()));
    for (const QPointF& p : lines) points.push_back({p.x(), p.y()});
    const QRect clip = clipRect();
    const std::vector<ColumnSpan> spans = PolylineSpans(points, clip.left(), clip.right());
    // A pen of w pixels makes each run w wide and w - 1 taller, as a stroke
    // of that width would.
    const int w = std::max(1, qRound(pen.widthF()));
    // For w = 3, lead is 1, so a span from top 10 to bottom 20 in column 50 becomes the rect x 49,
    // y 9, 3 wide, 13 high.
    const int lead = (w - 1) / 2;
    QVector<QRect> rects;
    rects.reserve(static_cast<qsizetype>(spans.size()));
    for (const ColumnSpan& s : spans)
        rects.append(QRect(s.x - lead, s.top - lead, w, s.bottom - s.top + w));
    // The pen is cleared and the brush set only for the fill; restoring returns the painter to
    // QCustomPlot as it was given.
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(pen.color());
    painter->drawRects(rects);
    painter->restore();
}

}  // namespace vizmo
