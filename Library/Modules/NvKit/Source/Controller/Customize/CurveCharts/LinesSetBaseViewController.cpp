/*
 * Holds what the editors share: the data set, the value limits and the grow-in animation. The
 * constructor only builds the widgets and the animation. viewDidLoad, run by each editor, then
 * wires the menu, the chart and the device notification in that order. Drags reach valueChange
 * through the chart's panned signal; it picks a point, limits the value, stores it, hands it to
 * onValueSet and redraws. Each non-spontaneous show restarts the animation, which feeds growth 0
 * to 1 with the current minimum as baseline.
 */
#include "NvKit/Source/Controller/Customize/CurveCharts/LinesSetBaseViewController.h"

#include "NvKit/Source/Controller/Customize/CurveCharts/LineChartView.h"
#include "NvKit/Source/Controller/Customize/CurveCharts/LineDataSet.h"
#include "NvKit/Source/Model/Device/NvDeviceMaxMinParameter.h"
#include "NvKit/Source/Model/NotificationNames.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"
#include "ui_LinesSetBaseViewController.h"

#include <QDebug>
#include <QVariantAnimation>
#include <cmath>

namespace NvKit {

namespace {

constexpr double timeTolerance = 0.1;
constexpr double axisHeadroom = 1.1;
constexpr int growInMilliseconds = 500;

} // namespace

LinesSetBaseViewController::LinesSetBaseViewController(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::LinesSetBaseViewController>())
    , data(new LineDataSet(this))
    , growIn(new QVariantAnimation(this)) {
    ui->setupUi(this);
    growIn->setDuration(growInMilliseconds);
    growIn->setStartValue(0.0);
    growIn->setEndValue(1.0);
    // Each frame redraws through setGrowth, rising from the minimum, the bottom of the axis.
    connect(growIn, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { data->setGrowth(value.toDouble(), minimum); });
}

LinesSetBaseViewController::~LinesSetBaseViewController() = default;

LineChartView* LinesSetBaseViewController::chartView() const {
    return ui->chartView;
}

QComboBox* LinesSetBaseViewController::typeCheckButton() const {
    return ui->typeCheckButton;
}

void LinesSetBaseViewController::viewDidLoad() {
    initTypeCheckButton();
    initChartView();
    initNotification();
}

void LinesSetBaseViewController::initTypeCheckButton() {
    QComboBox* menu = ui->typeCheckButton;
    // Cleared first so a second call does not add the items twice.
    menu->clear();
    menu->addItems({QStringLiteral("Ni"), QStringLiteral("Ti"), QStringLiteral("Ss")});
    // The chart keeps the menu's band free also while the menu is hidden.
    QSizePolicy keep = menu->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    menu->setSizePolicy(keep);
    menu->hide();
    // activated fires on the user's choice only, not when the index is set in code.
    connect(menu, &QComboBox::activated, this, &LinesSetBaseViewController::typeButtonChange);
}

void LinesSetBaseViewController::initChartView() {
    ui->chartView->setDataSet(data);
    applyRange();
    connect(ui->chartView, &LineChartView::panned, this, &LinesSetBaseViewController::valueChange);
}

void LinesSetBaseViewController::initNotification() {
    // Ends with the editor.
    Plinthkit::NotificationCenter::defaultCenter().addObserver(
        NotificationNames::deviceConnectedStateChangeNotificationName,
        Plinthkit::NotificationCenter::Delivery::mainThread,
        [this](const Plinthkit::Notification& notification) {
            const QVariant state = notification.userInfo.value(QStringLiteral("state"));
            // A notification whose state is missing or not a bool is dropped.
            if (state.typeId() == QMetaType::Bool) {
                handleDeviceConnectedChange(state.toBool());
            }
        },
        this);
}

// By default a device change is ignored.
void LinesSetBaseViewController::handleDeviceConnectedChange(bool) {}

void LinesSetBaseViewController::handleTypeChange(int index) {
    qDebug().noquote() << "Change type to index" << index;
}

void LinesSetBaseViewController::typeButtonChange(int index) {
    handleTypeChange(index);
}

void LinesSetBaseViewController::setMaxValue(double value) {
    maximum = value;
    applyRange();
}

void LinesSetBaseViewController::setMinValue(double value) {
    minimum = value;
    applyRange();
}

void LinesSetBaseViewController::applyRange() {
    // E.g. limits 0 and 600 give an axis from 0 to 660.
    ui->chartView->setValueRange(minimum, maximum * axisHeadroom);
}

void LinesSetBaseViewController::redraw() {
    data->notifyDataSetChanged();
}

void LinesSetBaseViewController::valueChange(QPointF point) {
    // A drag ends the growing in: from now on the points are where the pointer puts them.
    if (growIn->state() == QAbstractAnimation::Running) {
        growIn->stop();
        // Stopping leaves growth part-way, so full values are restored before the edit.
        data->setGrowth(1, minimum);
    }
    const int index =
        std::isfinite(point.x()) && std::isfinite(point.y()) ? data->indexNear(point.x(), timeTolerance) : -1;
    if (index >= 0) {
        const double y = point.y();
        double value;
        // E.g. minimum 10 and maximum 5 give 5.
        if (minimum > maximum) {
            value = maximum;
        } else if (y <= minimum) {
            value = minimum;
        } else if (y >= maximum) {
            value = maximum;
        } else {
            // Clamped again because the editor's rounding may step past a limit.
            value = NvDeviceMaxMinParameter::clamp(fixData(index, y), minimum, maximum);
        }
        data->setY(index, value);
        onValueSet(index, value);
    }
    // Redrawn even when no point matched.
    redraw();
}

void LinesSetBaseViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show, such as a window restored by the system, does not replay the animation.
    if (event->spontaneous()) {
        return;
    }
    // Stopped first so the animation restarts from 0.
    growIn->stop();
    growIn->start();
}

} // namespace NvKit
