/*
 * Draws a data set's three series over two category axes and turns left-button drags into panned
 * signals carrying the chart value under the pointer. The constructor fixes the time axis to
 * 0.5–5.0 and labels both axes. Labels are rebuilt from scratch whenever a formatter or the value
 * range changes. setDataSet attaches the series to both axes and repaints the viewport on each
 * change of the data. A press arms a drag, each move emits, and a release emits once more only if
 * a move came first. drawForeground writes each point's text just above it, kept inside the plot
 * area.
 */
#include "NvKit/Source/Controller/Customize/CurveCharts/LineChartView.h"

#include "NvKit/Source/Controller/Customize/CurveCharts/LineDataSet.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QScatterSeries>
#include <algorithm>
#include <cmath>

namespace NvKit {

namespace {

constexpr double firstTime = 0.5;
constexpr double lastTime = 5.0;
constexpr double timeStep = 0.5;
// About this many value labels fit the axis.
constexpr int valueLabels = 6;
const QColor labelColor("#737373");

// A round step of about `span / count`: 1, 2, 2.5 or 5 times a power of ten, and no finer than the
// labels' decimals show.
double roundStep(double span, int count, int decimals) {
    // The floor of 10^-decimals keeps the step no finer than one shown decimal; e.g. span 660,
    // count 6, decimals 0 gives raw 110 and magnitude 100, and the loop picks 2 × 100 = 200.
    const double raw = std::max(span / count, std::pow(10.0, -decimals));
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 2.5, 5.0}) {
        if (factor * magnitude >= raw) {
            return factor * magnitude;
        }
    }
    // Reached when raw exceeds five times its power of ten, e.g. raw 700 gives 1000.
    return 10 * magnitude;
}

void clearLabels(QCategoryAxis* axis) {
    for (const QString& label : axis->categoriesLabels()) {
        axis->remove(label);
    }
}

void appendLabel(QCategoryAxis* axis, const UnitAxisValueFormatter& formatter, double at) {
    const QString label = formatter.stringForValue(at);
    // Labels name categories, so one text can stand once only.
    if (!axis->categoriesLabels().contains(label)) {
        axis->append(label, at);
    }
}

} // namespace

LineChartView::LineChartView(QWidget* parent)
    : QChartView(parent)
    , time(new QCategoryAxis)
    , values(new QCategoryAxis) {
    QChart* shown = chart();
    shown->legend()->hide();
    shown->setBackgroundBrush(Qt::white);
    shown->setPlotAreaBackgroundBrush(Qt::white);
    shown->setPlotAreaBackgroundVisible(true);
    shown->setAnimationOptions(QChart::NoAnimation);
    for (QCategoryAxis* axis : {time, values}) {
        axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        axis->setLabelsColor(labelColor);
        axis->setGridLineColor(QColor("#e8e8e8"));
        axis->setLinePenColor(QColor("#c8c8c8"));
    }
    shown->addAxis(time, Qt::AlignBottom);
    shown->addAxis(values, Qt::AlignLeft);
    // The same fixed span as the data set's point times, 0.5 to 5.0.
    time->setRange(firstTime, lastTime);
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::NoRubberBand);
    labelTimeAxis();
    labelValueAxis();
}

void LineChartView::setDataSet(LineDataSet* dataSet) {
    data = dataSet;
    QChart* shown = chart();
    for (QAbstractSeries* series : std::initializer_list<QAbstractSeries*>{
             dataSet->areaSeries(), dataSet->lineSeries(), dataSet->pointSeries()}) {
        shown->addSeries(series);
        series->attachAxis(time);
        series->attachAxis(values);
    }
    connect(dataSet, &LineDataSet::changed, viewport(), qOverload<>(&QWidget::update));
}

void LineChartView::setTimeAxisFormatter(const UnitAxisValueFormatter& formatter) {
    timeFormat = formatter;
    labelTimeAxis();
}

void LineChartView::setValueAxisFormatter(const UnitAxisValueFormatter& formatter) {
    valueFormat = formatter;
    labelValueAxis();
}

void LineChartView::setValueRange(double minimum, double maximum) {
    low = minimum;
    // An axis needs some span.
    high = maximum > minimum ? maximum : minimum + 1;
    values->setRange(low, high);
    labelValueAxis();
}

void LineChartView::labelTimeAxis() {
    clearLabels(time);
    time->setStartValue(firstTime);
    // Half a step of slack keeps floating-point drift from dropping the last label: ten labels,
    // 0.5 to 5.0.
    for (double at = firstTime; at < lastTime + timeStep / 2; at += timeStep) {
        appendLabel(time, timeFormat, at);
    }
}

void LineChartView::labelValueAxis() {
    clearLabels(values);
    values->setStartValue(low);
    const double step = roundStep(high - low, valueLabels, valueFormat.pointCount());
    // The first round multiple of the step at or above low; e.g. low 30, high 660: step 200, first
    // 200, and since 170 ≥ 100 the label 30 is added, then 200, 400 and 600.
    const double first = std::ceil(low / step) * step;
    // The lowest value is labelled too when it is not too close to the first round one.
    if (first - low >= step / 2) {
        appendLabel(values, valueFormat, low);
    }
    // The tiny slack lets a label land on high despite rounding in the repeated additions.
    for (double at = first; at <= high + step * 1e-9; at += step) {
        appendLabel(values, valueFormat, at);
    }
}

QPointF LineChartView::valueAt(QPointF viewportPoint) const {
    QChart* shown = chart();
    // Viewport to scene to chart coordinates, then to a value on the axes of the point series.
    const QPointF inChart = shown->mapFromScene(mapToScene(viewportPoint.toPoint()));
    return shown->mapToValue(inChart, data != nullptr ? data->pointSeries() : nullptr);
}

QPointF LineChartView::positionOf(QPointF value) const {
    QChart* shown = chart();
    const QPointF inChart = shown->mapToPosition(value, data != nullptr ? data->pointSeries() : nullptr);
    // The inverse path of valueAt.
    return mapFromScene(shown->mapToScene(inChart));
}

void LineChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QChartView::mousePressEvent(event);
        return;
    }
    // A drag starts with the first move; a click alone changes nothing.
    pressed = true;
    // Cleared so that a release without a move emits nothing.
    panning = false;
    event->accept();
}

void LineChartView::mouseMoveEvent(QMouseEvent* event) {
    // Hovering, or a move after a press of another button, falls through to the base view.
    if (!pressed || !(event->buttons() & Qt::LeftButton)) {
        QChartView::mouseMoveEvent(event);
        return;
    }
    panning = true;
    emit panned(valueAt(event->position()));
    event->accept();
}

void LineChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed) {
        QChartView::mouseReleaseEvent(event);
        return;
    }
    pressed = false;
    if (panning) {
        panning = false;
        // The release reports the final position once more, only after a real drag.
        emit panned(valueAt(event->position()));
    }
    event->accept();
}

void LineChartView::drawForeground(QPainter* painter, const QRectF& rect) {
    // The base drawing comes first, so the texts sit above the series.
    QChartView::drawForeground(painter, rect);
    if (data == nullptr) {
        return;
    }
    QChart* shown = chart();
    // The drawn points, which while growing in sit below their stored values; the texts come from
    // the stored values, so each text already shows its final value.
    const QList<QPointF> drawn = data->pointSeries()->points();
    painter->save();
    painter->setPen(labelColor);
    QFont font = painter->font();
    font.setPixelSize(11);
    painter->setFont(font);
    const QFontMetrics metrics(font);
    // Values stay inside the plot area, clear of the axis labels beside it.
    const QRectF plot = shown->mapToScene(shown->plotArea()).boundingRect();
    for (int i = 0; i < drawn.size(); ++i) {
        const QPointF at = shown->mapToScene(shown->mapToPosition(drawn[i], data->pointSeries()));
        const QString text = data->valueText(i);
        const double width = metrics.horizontalAdvance(text);
        // The max keeps the upper bound at or above the lower one when a text is wider than the
        // plot, as std::clamp requires; e.g. plot 100–300, width 50, point at x 290: 265 is
        // clamped to 248.
        const double left = std::clamp(at.x() - width / 2, plot.left() + 2,
                                       std::max(plot.left() + 2, plot.right() - width - 2));
        // The baseline sits 8 pixels above the point's centre.
        painter->drawText(QPointF(left, at.y() - 8), text);
    }
    painter->restore();
}

} // namespace NvKit
