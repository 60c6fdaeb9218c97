#pragma once

// The ten points of a curve editor's chart, at the times 0.5 s to 5.0 s, and the series that draw them: a
// smooth line through the points (a cubic Bézier curve of intensity 0.2), the area under it in a grey
// gradient, and the points themselves as circles. Their values are drawn by the chart view, with the data
// set's value formatter.

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <functional>

class QAreaSeries;
class QLineSeries;
class QScatterSeries;

namespace NvKit {

class LineDataSet : public QObject {
    Q_OBJECT
public:
    static constexpr int pointCount = 10;

    explicit LineDataSet(QObject* parent = nullptr);
    ~LineDataSet() override;

    int count() const { return static_cast<int>(points.size()); }
    QPointF entry(int index) const { return points.value(index); }
    // A point's value; nothing for an index outside the points.
    void setY(int index, double y);
    // The first point, in index order, whose time differs from `x` by less than `tolerance`; -1 for none.
    int indexNear(double x, double tolerance) const;

    // The text drawn at a point; by default the value as a plain number.
    QString valueText(int index) const;
    void setValueFormatter(std::function<QString(double)> formatter);

    // The series to add to a chart: they belong to the chart once added.
    QLineSeries* lineSeries() const { return line; }
    QAreaSeries* areaSeries() const { return area; }
    QScatterSeries* pointSeries() const { return dots; }

    // How far the points have risen from `base` to their values, 0 to 1 (1 but while they grow in).
    void setGrowth(double growth, double base);

    // Draws the points anew.
    void notifyDataSetChanged();

signals:
    void changed();

private:
    QList<QPointF> points;
    std::function<QString(double)> format;
    double grown = 1;
    double baseline = 0;
    QLineSeries* line;
    QLineSeries* upper;
    QAreaSeries* area;
    QScatterSeries* dots;
};

} // namespace NvKit
