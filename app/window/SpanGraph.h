#pragma once

#include <qcustomplot.h>

namespace vizmo {

// A chart line series that draws a dense curve as one run of rows per pixel
// column (see viewer/ColumnSpans.h) instead of segment by segment: over a
// whole file the curve zigzags the chart's full height in every column, and
// segment by segment that is most of a redraw. Smoothed, dashed or vector
// (printed) lines, and vertical key axes, are drawn the usual way.
class SpanGraph : public QCPGraph {
  public:
    SpanGraph(QCPAxis* keyAxis, QCPAxis* valueAxis);

  protected:
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;
};

}  // namespace vizmo
