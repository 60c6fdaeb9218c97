/*
 * Keeps ten points and mirrors them into three chart series: a sampled Bézier line, an area whose
 * upper edge is a copy of that line, and circle markers. setY changes only the stored points.
 * notifyDataSetChanged rebuilds every series from them, scaled toward the baseline while growth is
 * below 1, and emits changed. The stored values are never scaled, so value texts and hit tests see
 * final values.
 */
#include "NvKit/Source/Controller/Customize/CurveCharts/LineDataSet.h"

#include <QAreaSeries>
#include <QLineSeries>
#include <QLinearGradient>
#include <QPen>
#include <QScatterSeries>
#include <cmath>

namespace NvKit {

namespace {

const QColor lineColor("#737373");
constexpr double lineWidth = 1.5;
constexpr double pointRadius = 4.0;
constexpr double intensity = 0.2;
// Samples of the smooth line between two points.
constexpr int samplesPerSegment = 12;
constexpr double fillAlpha = 0.8;

QPointF bezier(QPointF p0, QPointF c1, QPointF c2, QPointF p1, double t) {
    const double u = 1 - t;
    // The cubic Bernstein form, from p0 at t = 0 to p1 at t = 1.
    return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p1;
}

// The smooth line through `points`: each segment a cubic Bézier curve whose control points follow the
// neighbouring points by `intensity`.
QList<QPointF> smoothLine(const QList<QPointF>& points) {
    QList<QPointF> samples;
    if (points.isEmpty()) {
        return samples;
    }
    samples << points.first();
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        // At the ends a point stands in for its own missing neighbour, so the first and last
        // segments still get a tangent.
        const QPointF before = points[std::max<qsizetype>(0, i - 1)];
        const QPointF from = points[i];
        const QPointF to = points[i + 1];
        const QPointF after = points[std::min(points.size() - 1, i + 2)];
        // E.g. before = from = (0.5, 0), to = (1.0, 100): c1 = (0.6, 20).
        const QPointF c1 = from + intensity * (to - before);
        const QPointF c2 = to - intensity * (after - from);
        // Starting at 1 leaves out each segment's start, which the previous segment already ended
        // on: ten points give 1 + 9 × 12 = 109 samples.
        for (int step = 1; step <= samplesPerSegment; ++step) {
            samples << bezier(from, c1, c2, to, double(step) / samplesPerSegment);
        }
    }
    return samples;
}

} // namespace

LineDataSet::LineDataSet(QObject* parent)
    : QObject(parent)
    , line(new QLineSeries(this))
    , upper(new QLineSeries)
    , area(new QAreaSeries(upper))
    , dots(new QScatterSeries(this)) {
    // The area does not own its upper line; it goes with the area, which a chart takes over.
    area->setParent(this);
    upper->setParent(area);
    for (int i = 0; i < pointCount; ++i) {
        // Times 0.5, 1.0 … 5.0, which are never changed.
        points << QPointF(0.5 + 0.5 * i, 0);
    }
    QPen pen(lineColor);
    pen.setWidthF(lineWidth);
    line->setPen(pen);
    QColor top("#E3E3E3");
    QColor bottom("#FFFFFFFF");
    top.setAlphaF(fillAlpha);
    bottom.setAlphaF(fillAlpha);
    QLinearGradient fill(QPointF(0, 0), QPointF(0, 1));
    // In object mode the gradient spans the area's own box, top to bottom, whatever its size.
    fill.setCoordinateMode(QGradient::ObjectMode);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    area->setBrush(fill);
    area->setPen(Qt::NoPen);
    dots->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    dots->setMarkerSize(2 * pointRadius);
    dots->setColor(lineColor);
    dots->setBorderColor(lineColor);
    // The series hold the points from the start.
    notifyDataSetChanged();
}

LineDataSet::~LineDataSet() = default;

void LineDataSet::setY(int index, double y) {
    // An index outside the points is ignored; nothing is redrawn in either case.
    if (index >= 0 && index < points.size()) {
        points[index].setY(y);
    }
}

int LineDataSet::indexNear(double x, double tolerance) const {
    for (int i = 0; i < points.size(); ++i) {
        // With points 0.5 apart and a tolerance of 0.1, at most one point can match.
        if (std::abs(points[i].x() - x) < tolerance) {
            return i;
        }
    }
    return -1;
}

QString LineDataSet::valueText(int index) const {
    const double value = entry(index).y();
    return format ? format(value) : QString::number(value);
}

void LineDataSet::setValueFormatter(std::function<QString(double)> formatter) {
    format = std::move(formatter);
    // Only the texts depend on the formatter, so the series are not rebuilt.
    emit changed();
}

void LineDataSet::setGrowth(double growth, double base) {
    grown = growth;
    baseline = base;
    notifyDataSetChanged();
}

void LineDataSet::notifyDataSetChanged() {
    QList<QPointF> shown = points;
    if (grown < 1) {
        for (QPointF& point : shown) {
            // E.g. growth 0.5, base 0, value 200 gives 100.
            point.setY(baseline + grown * (point.y() - baseline));
        }
    }
    const QList<QPointF> smooth = smoothLine(shown);
    line->replace(smooth);
    upper->replace(smooth);
    dots->replace(shown);
    emit changed();
}

} // namespace NvKit
