/*
 * Edits one of the record's three temperature curves, picked by the text of the type menu. The
 * menu is rebuilt from the current device's functions at construction and on each connection
 * change. A type change or a record assignment goes through setLineData, which sets the step, then
 * the axis unit and limits, then the points. fixData snaps a dragged value up to the step, and
 * onValueSet writes the rounded-up value into the chosen curve at its index.
 */
#include "NvKit/Source/Controller/Customize/CurveCharts/TemperatureLinesSetViewController.h"

#include "NvKit/Source/Controller/Customize/CurveCharts/LineChartView.h"
#include "NvKit/Source/Controller/Customize/CurveCharts/LineDataSet.h"
#include "NvKit/Source/Model/Customize/Parameter.h"
#include "NvKit/Source/Model/Device/NvDeviceList.h"

#include <QComboBox>
#include <algorithm>
#include <cmath>

namespace NvKit {

namespace {

// Menu texts; selectedCurve maps them back to curve numbers by exact comparison.
const QString ni = QStringLiteral("Ni");
const QString ti = QStringLiteral("Ti");
const QString ss = QStringLiteral("Ss");

// Snap steps: the Celsius step is used when the first curve is in Celsius, and the Fahrenheit step
// otherwise.
constexpr int celsiusStep = 5;
constexpr int fahrenheitStep = 10;

// Upper and lower limit of one unit, max first.
struct Pair {
    double max;
    double min;
};
// Pairs used only while no device is current.
constexpr Pair fallbackCelsius{315, 100};
constexpr Pair fallbackFahrenheit{600, 200};

} // namespace

TemperatureLinesSetViewController::TemperatureLinesSetViewController(QWidget* parent)
    : LinesSetParameterViewController(parent) {
    viewDidLoad();
    reloadTypeCheckButton();
}

void TemperatureLinesSetViewController::initChartView() {
    LinesSetBaseViewController::initChartView();
    chartView()->setTimeAxisFormatter(UnitAxisValueFormatter(QStringLiteral("s"), 1));
    // Before any record is set, this picks the Fahrenheit label and limits.
    refreashTempUnit();
}

int TemperatureLinesSetViewController::selectedCurve() const {
    // Each item edits its own curve, whichever items the device offers.
    const QString chosen = typeCheckButton()->currentText();
    if (chosen == ti) {
        return 1;
    }
    // Any other text, including "Ni" or an empty menu, selects the first curve (0).
    return chosen == ss ? 2 : 0;
}

void TemperatureLinesSetViewController::loadRecord(const Parameter& record) {
    // Reloads everything for the newly assigned record, using the menu's current choice.
    setLineData(record);
}

void TemperatureLinesSetViewController::handleDeviceConnectedChange(bool) {
    // A device change can add or remove curves, so the menu is rebuilt from the new device.
    reloadTypeCheckButton();
}

void TemperatureLinesSetViewController::handleTypeChange(int) {
    // Without a record, a type change leaves the chart as it is.
    if (const std::shared_ptr<Parameter> record = parameter()) {
        setLineData(*record);
    }
}

void TemperatureLinesSetViewController::setLineData(const Parameter& parameter) {
    // The step always comes from temperatureLine's unit (the first curve), whichever curve is
    // chosen.
    setStepper(parameter.temperatureLine.unit == TemperatureUnit::degreesCelsius ? celsiusStep
                                                                                 : fahrenheitStep);
    // The axis unit and limits are set for the chosen curve before its points are shown.
    refreashTempUnit();
    // temperatureLineFor picks the curve by the same 0, 1 or 2 that selectedCurve returns.
    showCurve(parameter.temperatureLineFor(selectedCurve()).data);
}

void TemperatureLinesSetViewController::refreashTempUnit() {
    const NvIDevicePtr device = NvDeviceList::currentDevice();
    Pair celsius = fallbackCelsius;
    Pair fahrenheit = fallbackFahrenheit;
    // A connected device replaces both fallback pairs, whichever unit is then picked.
    if (device) {
        const NvDeviceMaxMinParameter limits = device->maxMinParameter();
        celsius = {double(limits.maxCelsiusTemperature), double(limits.minCelsiusTemperature)};
        fahrenheit = {double(limits.maxFahrenheitTemperature), double(limits.minFahrenheitTemperature)};
    }
    const std::shared_ptr<Parameter> record = parameter();
    const bool inCelsius =
        record && record->temperatureLineFor(selectedCurve()).unit == TemperatureUnit::degreesCelsius;
    chartView()->setValueAxisFormatter(
        UnitAxisValueFormatter(inCelsius ? QStringLiteral("℃") : QStringLiteral("℉"), 0));
    // Example: a chosen curve in Celsius with no device gives limits 315 and 100.
    const Pair limits = inCelsius ? celsius : fahrenheit;
    setMaxValue(limits.max);
    setMinValue(limits.min);
}

void TemperatureLinesSetViewController::reloadTypeCheckButton() {
    const NvIDevicePtr device = NvDeviceList::currentDevice();
    // Without a device, the menu keeps whatever items it had.
    if (!device) {
        return;
    }
    const NvDeviceFunction functions = device->functionType();
    QComboBox* menu = typeCheckButton();
    // Cleared first, so items from a previous device do not linger.
    menu->clear();
    if (functions.temperatureLine) {
        menu->addItem(ni);
    }
    if (functions.temperatureLine2) {
        menu->addItem(ti);
    }
    if (functions.temperatureLine3) {
        menu->addItem(ss);
    }
    // With one item or none the menu is hidden, as there is nothing to choose.
    menu->setHidden(menu->count() < 2);
    // Back to the first item; an empty menu has no current item, and selectedCurve reads its empty
    // text as curve 0.
    menu->setCurrentIndex(0);
}

double TemperatureLinesSetViewController::fixData(int, double value) {
    const double whole = std::ceil(value);
    // A step of 0 or less is treated as 1. Example: with step 5, 71.2 becomes 72 and then 75; with
    // step 10, it becomes 80.
    const int multiple = std::max(1, stepper());
    return std::ceil(whole / multiple) * multiple;
}

void TemperatureLinesSetViewController::onValueSet(int index, double value) {
    const std::shared_ptr<Parameter> record = parameter();
    if (!record) {
        return;
    }
    // The value goes into whichever curve the menu names now.
    TemperatureLine& curve = record->temperatureLineFor(selectedCurve());
    // A negative index or one past the end of the chosen curve's data drops the value.
    if (index < 0 || static_cast<std::size_t>(index) >= curve.data.size()) {
        return;
    }
    // Here the value is only rounded up to a whole degree, with no step multiple applied.
    curve.data[static_cast<std::size_t>(index)] = Parameter::fieldValue(std::ceil(value));
}

} // namespace NvKit
