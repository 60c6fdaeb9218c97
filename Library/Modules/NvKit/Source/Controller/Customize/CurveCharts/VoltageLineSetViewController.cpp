/*
 * Edits the record's voltageLine in volts, with point labels shown to two decimals. The limits
 * come from the current device's maxMinParameter, or from the fallbacks when there is none. They
 * are read at construction and again at each record assignment. fixData snaps a dragged value up
 * to the hundredth, and onValueSet stores the value as given at its index.
 */
#include "NvKit/Source/Controller/Customize/CurveCharts/VoltageLineSetViewController.h"

#include "NvKit/Source/Controller/Customize/CurveCharts/LineChartView.h"
#include "NvKit/Source/Controller/Customize/CurveCharts/LineDataSet.h"
#include "NvKit/Source/Model/Customize/Parameter.h"
#include "NvKit/Source/Model/Device/NvDeviceList.h"

#include <algorithm>
#include <cmath>

namespace NvKit {

namespace {

// Limits used only while no device is current.
constexpr double fallbackMaxVoltage = 8.0;
constexpr double fallbackMinVoltage = 1.0;
// Binary doubles fall a hair off most hundredths (3.15 x 100 is 315.00000000000006): so much is no
// step up.
constexpr double hundredthTolerance = 1e-9;

} // namespace

VoltageLineSetViewController::VoltageLineSetViewController(QWidget* parent)
    : LinesSetParameterViewController(parent) {
    viewDidLoad();
    loadLimits();
}

void VoltageLineSetViewController::initChartView() {
    LinesSetBaseViewController::initChartView();
    chartView()->setTimeAxisFormatter(UnitAxisValueFormatter(QStringLiteral("s"), 1));
    chartView()->setValueAxisFormatter(UnitAxisValueFormatter(QStringLiteral("V"), 2));
    // Each point's label is shown with two decimals, matching the hundredth steps fixData
    // produces.
    dataSet()->setValueFormatter([](double value) { return QString::asprintf("%.2f", value); });
}

void VoltageLineSetViewController::loadLimits() {
    const NvIDevicePtr device = NvDeviceList::currentDevice();
    // Without a device the fallbacks are used, and the default-built limits are never read.
    const NvDeviceMaxMinParameter limits = device ? device->maxMinParameter() : NvDeviceMaxMinParameter{};
    setMaxValue(device ? limits.maxVoltage : fallbackMaxVoltage);
    setMinValue(device ? limits.minVoltage : fallbackMinVoltage);
}

void VoltageLineSetViewController::loadRecord(const Parameter& record) {
    // Limits are reread so the bounds follow the device that is current at assignment.
    loadLimits();
    showCurve(record.voltageLine);
}

double VoltageLineSetViewController::fixData(int, double value) {
    // Example: 3.151 × 100 is 315.1, which ceils to 316 and gives 3.16; 3.15 × 100 is
    // 315.00000000000006, which after the tolerance ceils to 315 and stays 3.15.
    return std::ceil(value * 100 - hundredthTolerance) / 100;
}

void VoltageLineSetViewController::onValueSet(int index, double value) {
    const std::shared_ptr<Parameter> record = parameter();
    // With no record, a negative index or an index past the end of voltageLine, the value is
    // dropped.
    if (!record || index < 0 || static_cast<std::size_t>(index) >= record->voltageLine.size()) {
        return;
    }
    // Stored without rounding, unlike the power and temperature editors.
    record->voltageLine[static_cast<std::size_t>(index)] = value;
}

} // namespace NvKit
