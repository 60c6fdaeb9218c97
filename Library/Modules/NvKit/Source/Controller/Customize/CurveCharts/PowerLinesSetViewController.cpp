/*
 * Edits the record's powerLine in whole watts. The limits come from the current device, or from
 * the fallbacks when there is none. They are read at construction and again at each record
 * assignment. fixData rounds a dragged value up, and onValueSet writes the rounded value into
 * powerLine at its index.
 */
#include "NvKit/Source/Controller/Customize/CurveCharts/PowerLinesSetViewController.h"

#include "NvKit/Source/Controller/Customize/CurveCharts/LineChartView.h"
#include "NvKit/Source/Controller/Customize/CurveCharts/LineDataSet.h"
#include "NvKit/Source/Model/Customize/Parameter.h"
#include "NvKit/Source/Model/Device/NvDeviceList.h"

#include <algorithm>
#include <cmath>

namespace NvKit {

namespace {

// Limits used only while no device is current.
constexpr double fallbackMaxPower = 100;
constexpr double fallbackMinPower = 5;

} // namespace

PowerLinesSetViewController::PowerLinesSetViewController(QWidget* parent)
    : LinesSetParameterViewController(parent) {
    viewDidLoad();
    loadLimits();
}

void PowerLinesSetViewController::initChartView() {
    LinesSetBaseViewController::initChartView();
    chartView()->setTimeAxisFormatter(UnitAxisValueFormatter(QStringLiteral("s"), 1));
    chartView()->setValueAxisFormatter(UnitAxisValueFormatter(QStringLiteral("W"), 0));
}

void PowerLinesSetViewController::loadLimits() {
    const NvIDevicePtr device = NvDeviceList::currentDevice();
    setMaxValue(device ? device->maxPower() : fallbackMaxPower);
    setMinValue(device ? device->minPower() : fallbackMinPower);
}

void PowerLinesSetViewController::loadRecord(const Parameter& record) {
    // Limits are read again here, so the bounds follow whichever device is current when the record
    // is assigned, not only the one at construction.
    loadLimits();
    showCurve(record.powerLine);
}

double PowerLinesSetViewController::fixData(int, double value) {
    // Rounded up to a whole watt: 12.1 becomes 13, while 12.0 stays 12.
    return std::ceil(value);
}

void PowerLinesSetViewController::onValueSet(int index, double value) {
    const std::shared_ptr<Parameter> record = parameter();
    // With no record, a negative index or an index past the end of powerLine, the value is
    // dropped.
    if (!record || index < 0 || static_cast<std::size_t>(index) >= record->powerLine.size()) {
        return;
    }
    // Rounded up again before conversion, so the stored watt matches what fixData shows.
    record->powerLine[static_cast<std::size_t>(index)] = Parameter::fieldValue(std::ceil(value));
}

} // namespace NvKit
