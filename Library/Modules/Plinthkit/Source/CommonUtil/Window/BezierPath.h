#pragma once

// Straight and dashed lines as the views draw them: a path with its own line width and dash pattern,
// stroked with flat ends, as the line of a path is drawn by default.

#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <vector>

class QPainter;

namespace Plinthkit {

class BezierPath {
public:
    // A line from `lineStart` to `end`, `width` wide.
    BezierPath(QPointF lineStart, QPointF end, qreal width);
    // The same line, dashed: `dashes` are the lengths of the drawn and skipped pieces in turn, in the
    // same units as the points (not in line widths), starting with a drawn piece at the start point.
    // All of them are used, an odd number too (the pattern then repeats with the roles swapped); an empty
    // list draws a solid line. A drawn piece of length 0 is a dot as long as the line is wide, taken from
    // the skipped piece after it, on a screen of any scale.
    BezierPath(QPointF dashLineStart, QPointF end, qreal width, const std::vector<qreal>& dashes);

    const QPainterPath& path() const { return linePath; }
    qreal lineWidth() const { return width; }
    const std::vector<qreal>& dashes() const { return dashLengths; }

    // The pen that draws the path in `color`.
    QPen pen(const QColor& color) const;
    void stroke(QPainter& painter, const QColor& color) const;

private:
    QPainterPath linePath;
    qreal width;
    std::vector<qreal> dashLengths;
};

} // namespace Plinthkit
