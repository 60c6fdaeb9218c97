#pragma once

// The chart of a curve editor: a line chart of one data set over a time axis (bottom) and a value axis
// (left), both labelled by a UnitAxisValueFormatter, with each point's value drawn above it. The pointer
// drags the points: every event of a left-button drag, from the first move to the release, is told as
// the chart value under the pointer (mapped against the data set's axes).

#include "NvKit/Source/Utils/UnitAxisValueFormatter.h"

#include <QChartView>
#include <QPointF>

class QCategoryAxis;

namespace NvKit {

class LineDataSet;

class LineChartView : public QChartView {
    Q_OBJECT
public:
    explicit LineChartView(QWidget* parent = nullptr);

    // Shows `dataSet` (not owned; its series go to the chart) over the two axes.
    void setDataSet(LineDataSet* dataSet);
    LineDataSet* dataSet() const { return data; }

    QCategoryAxis* timeAxis() const { return time; }
    QCategoryAxis* valueAxis() const { return values; }

    // Labels: the time axis at every point's time, the value axis at round steps within its range.
    void setTimeAxisFormatter(const UnitAxisValueFormatter& formatter);
    void setValueAxisFormatter(const UnitAxisValueFormatter& formatter);
    UnitAxisValueFormatter valueAxisFormatter() const { return valueFormat; }
    void setValueRange(double minimum, double maximum);

    // The chart value under a point of the viewport.
    QPointF valueAt(QPointF viewportPoint) const;
    // The viewport point of a chart value.
    QPointF positionOf(QPointF value) const;

signals:
    void panned(QPointF value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    void labelTimeAxis();
    void labelValueAxis();

    LineDataSet* data = nullptr;
    QCategoryAxis* time;
    QCategoryAxis* values;
    UnitAxisValueFormatter timeFormat{QString(), 1};
    UnitAxisValueFormatter valueFormat{QString(), 0};
    double low = 0;
    double high = 600;
    bool pressed = false;
    bool panning = false;
};

} // namespace NvKit
