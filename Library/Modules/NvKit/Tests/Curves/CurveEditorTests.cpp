/*
 * Tests the power, voltage and temperature curve editors on a parameter record, with or without a
 * connected device in the registry. Helpers build a record of flat curves, device limits and a
 * device. Others create an editor of each kind, hand it the record through its delegate interface
 * and read back the curve it edits as doubles. The tests check how a value set at a chart time is
 * rounded, clamped and stored. They also check what the charts show for limits, units and axis
 * labels, which temperature curves the menu offers for each device, and that a mouse drag moves
 * the point of the time column under the pointer.
 */
#include "NvKit/Source/Controller/Customize/CurveCharts/LineChartView.h"
#include "NvKit/Source/Controller/Customize/CurveCharts/LineDataSet.h"
#include "NvKit/Source/Controller/Customize/CurveCharts/PowerLinesSetViewController.h"
#include "NvKit/Source/Controller/Customize/CurveCharts/TemperatureLinesSetViewController.h"
#include "NvKit/Source/Controller/Customize/CurveCharts/VoltageLineSetViewController.h"
#include "NvKit/Source/Model/Customize/Parameter.h"
#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "Registry/RegistryFixture.h"
#include "Window/MouseEvents.h"

#include <QCategoryAxis>
#include <QComboBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace NvKit;
using NolvaneTest::sendMouse;

namespace {

enum class Editor { power, voltage, temperature };

// The power curve holds ten 20s, each temperature curve ten 200s (the first in unit first, the
// other two in unit others), and the voltage curve ten 3.0s; the tests read none of the other
// numbers.
std::shared_ptr<Parameter> record(TemperatureUnit first = TemperatureUnit::degreesCelsius,
                                  TemperatureUnit others = TemperatureUnit::degreesCelsius) {
    const std::vector<std::uint16_t> temperatures(10, 200);
    return std::make_shared<Parameter>(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 3, std::vector<std::uint16_t>(10, 20),
                                       TemperatureLine(first, temperatures),
                                       TemperatureLine(others, temperatures),
                                       TemperatureLine(others, temperatures), std::vector<double>(10, 3.0));
}

// Temperature bounds keep their defaults; only power and voltage are set.
NvDeviceMaxMinParameter limits(std::uint16_t maxPower, std::uint16_t minPower, double maxVoltage = 8.4,
                               double minVoltage = 3.3) {
    NvDeviceMaxMinParameter value;
    value.maxPower = maxPower;
    value.minPower = minPower;
    value.maxVoltage = maxVoltage;
    value.minVoltage = minVoltage;
    return value;
}

// By default all eight device functions are switched on.
NvStHidDevicePtr device(NvDeviceMaxMinParameter limits,
                        NvDeviceFunction functions = {true, true, true, true, true, true, true, true}) {
    return RegistryTest::hidDeviceWith(functions, limits);
}

std::unique_ptr<LinesSetBaseViewController> make(Editor editor) {
    switch (editor) {
    case Editor::power:
        return std::make_unique<PowerLinesSetViewController>();
    case Editor::voltage:
        return std::make_unique<VoltageLineSetViewController>();
    case Editor::temperature:
        return std::make_unique<TemperatureLinesSetViewController>();
    }
    // Reached only for a value outside the three kinds.
    return nullptr;
}

void assign(LinesSetBaseViewController& editor, std::shared_ptr<Parameter> parameter) {
    // The record goes in through the delegate interface; the reference cast throws std::bad_cast
    // if an editor lacks it.
    dynamic_cast<ParametersViewControllerDelegate&>(editor).setParameter(std::move(parameter));
}

// The curve an editor works on, as doubles.
std::vector<double> curve(Editor editor, const Parameter& parameter, int temperatureCurve = 0) {
    // temperatureCurve picks which of the three temperature curves is read.
    switch (editor) {
    case Editor::power:
        return {parameter.powerLine.begin(), parameter.powerLine.end()};
    case Editor::voltage:
        return parameter.voltageLine;
    case Editor::temperature: {
        const auto& data = parameter.temperatureLineFor(temperatureCurve).data;
        return {data.begin(), data.end()};
    }
    }
    return {};
}

using CurveEditorTest = RegistryTest::CurrentDeviceTest;

} // namespace

TEST_F(CurveEditorTest, ADragStoresTheRoundedValueWithinTheLimits) {
    struct Case {
        const char* name;
        Editor editor;
        std::optional<NvDeviceMaxMinParameter> limits;
        TemperatureUnit unit;
        double time;
        double value;
        int index; // the point moved, -1 for none
        double stored;
    };
    const auto c = TemperatureUnit::degreesCelsius;
    const auto f = TemperatureUnit::fahrenheit;
    NvDeviceMaxMinParameter temperatureLimits;
    temperatureLimits.maxCelsiusTemperature = 313;
    temperatureLimits.minCelsiusTemperature = 150;
    temperatureLimits.maxFahrenheitTemperature = 500;
    // The Fahrenheit minimum lies above its maximum, for the last case.
    temperatureLimits.minFahrenheitTemperature = 520;
    // Times are 0.5 s apart from 0.5 s, so 2.0 is point 3 and 5.0 point 9; 2.08 is near enough to
    // move point 3, while 2.25 and 0.3 move none. Power rounds up to a whole watt, voltage to a
    // hundredth, Celsius to a multiple of 5 and Fahrenheit to one of 10, and the result is then
    // clamped: 312 rounds to 315 and clamps to 313. Without a device the fallbacks hold (power 5
    // to 100, voltage 1.0 to 8.0), and a minimum above the maximum lets the maximum win: 12 gives
    // 5, 530 gives 500.
    const std::vector<Case> cases{
        {"power rounds up", Editor::power, std::nullopt, c, 2.0, 37.2, 3, 38},
        {"power at a whole watt", Editor::power, std::nullopt, c, 2.0, 37, 3, 37},
        {"power below the minimum", Editor::power, std::nullopt, c, 2.0, 2, 3, 5},
        {"power above the maximum", Editor::power, limits(200, 5), c, 2.0, 250, 3, 200},
        {"power just under the maximum", Editor::power, limits(200, 5), c, 0.5, 199.2, 0, 200},
        {"power near a point's time", Editor::power, std::nullopt, c, 2.08, 50, 3, 50},
        {"power between two times", Editor::power, std::nullopt, c, 2.25, 50, -1, 0},
        {"power before the first time", Editor::power, std::nullopt, c, 0.3, 50, -1, 0},
        {"power with a minimum above the maximum", Editor::power, limits(5, 20), c, 5.0, 12, 9, 5},
        {"voltage to the next hundredth", Editor::voltage, std::nullopt, c, 1.0, 3.141, 1, 3.15},
        {"voltage on a hundredth stays", Editor::voltage, std::nullopt, c, 1.0, 3.15, 1, 3.15},
        {"voltage 2.3 stays", Editor::voltage, std::nullopt, c, 1.0, 2.3, 1, 2.3},
        {"voltage without a device's minimum", Editor::voltage, std::nullopt, c, 1.0, 0.5, 1, 1.0},
        {"voltage without a device's maximum", Editor::voltage, std::nullopt, c, 1.0, 9, 1, 8.0},
        {"voltage within a device's limits", Editor::voltage, limits(100, 5, 4.2, 3.3), c, 1.0, 4.199, 1,
         4.2},
        {"voltage below a device's minimum", Editor::voltage, limits(100, 5, 4.2, 3.3), c, 1.0, 3.0, 1, 3.3},
        {"voltage with a minimum above the maximum", Editor::voltage, limits(100, 5, 3.0, 3.5), c, 1.0, 3.2,
         1, 3.0},
        {"Celsius to a multiple of 5", Editor::temperature, std::nullopt, c, 3.0, 301.2, 5, 305},
        {"Celsius on a multiple stays", Editor::temperature, std::nullopt, c, 3.0, 300, 5, 300},
        {"Fahrenheit to a multiple of 10", Editor::temperature, std::nullopt, f, 3.0, 451, 5, 460},
        {"Celsius rounded past the maximum", Editor::temperature, temperatureLimits, c, 3.0, 312, 5, 313},
        {"Celsius under a device's minimum", Editor::temperature, temperatureLimits, c, 3.0, 120, 5, 150},
        {"Fahrenheit with a minimum above the maximum", Editor::temperature, temperatureLimits, f, 3.0, 530,
         5, 500},
    };
    for (const Case& test : cases) {
        if (test.limits) {
            // Connected before the editor is made, so the editor made next sees these limits.
            connectDevice(device(*test.limits));
        }
        auto editor = make(test.editor);
        const auto parameter = record(test.unit, test.unit);
        assign(*editor, parameter);
        std::vector<double> expected = curve(test.editor, *parameter);
        // The shown values before the change, to check that only the moved point changes on the
        // chart.
        const std::vector<double> shownBefore = [&] {
            std::vector<double> ys;
            for (int i = 0; i < editor->dataSet()->count(); ++i) {
                ys.push_back(editor->dataSet()->entry(i).y());
            }
            return ys;
        }();
        // An index of -1 leaves the expected curve unchanged.
        if (test.index >= 0) {
            expected[static_cast<std::size_t>(test.index)] = test.stored;
        }
        editor->valueChange(QPointF(test.time, test.value));
        const std::vector<double> stored = curve(test.editor, *parameter);
        ASSERT_EQ(stored.size(), expected.size()) << test.name;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            EXPECT_DOUBLE_EQ(stored[i], expected[i]) << test.name << " at " << i;
            // The moved point shows the stored, rounded and clamped value, not the value it was
            // dragged to.
            EXPECT_DOUBLE_EQ(editor->dataSet()->entry(int(i)).y(),
                             test.index == int(i) ? test.stored : shownBefore[i])
                << test.name;
        }
        // Emptied so the next case starts with no device and the fallback limits.
        RegistryTest::emptyRegistry();
    }
}

TEST_F(CurveEditorTest, ChartsShowTheCurveTheLimitsAndTheUnits) {
    // The limits at load are the device's, or the fallbacks; the value axis reaches 1.1 times the maximum.
    {
        auto power = make(Editor::power);
        EXPECT_EQ(power->maxValue(), 100);
        EXPECT_EQ(power->minValue(), 5);
        // 110 is 1.1 times the fallback maximum of 100.
        EXPECT_DOUBLE_EQ(power->chartView()->valueAxis()->max(), 110);
        EXPECT_DOUBLE_EQ(power->chartView()->valueAxis()->min(), 5);
    }
    connectDevice(device(limits(60, 10, 4.2, 3.3)));
    auto power = make(Editor::power);
    EXPECT_EQ(power->maxValue(), 60);
    EXPECT_EQ(power->minValue(), 10);
    auto voltage = make(Editor::voltage);
    EXPECT_DOUBLE_EQ(voltage->maxValue(), 4.2);
    EXPECT_DOUBLE_EQ(voltage->minValue(), 3.3);
    // The curve menu stays hidden in the power and voltage editors.
    EXPECT_TRUE(power->typeCheckButton()->isHidden());
    EXPECT_TRUE(voltage->typeCheckButton()->isHidden());

    // A record fills the chart; none leaves it.
    auto parameter = record();
    // Four points on a chart of ten.
    parameter->powerLine = {11, 12, 13, 14};
    assign(*power, parameter);
    EXPECT_EQ(power->dataSet()->entry(3), QPointF(2.0, 14));
    // A point past a short curve shows 0.
    EXPECT_EQ(power->dataSet()->entry(4), QPointF(2.5, 0));
    // No record leaves the chart as it was.
    assign(*power, nullptr);
    EXPECT_EQ(power->dataSet()->entry(3), QPointF(2.0, 14));
    // A point past a short curve moves on the chart but stores nothing.
    assign(*power, parameter);
    // Time 4.0 is point 7, past the four stored points.
    power->valueChange(QPointF(4.0, 33));
    EXPECT_EQ(power->dataSet()->entry(7).y(), 33);
    EXPECT_EQ(parameter->powerLine, (std::vector<std::uint16_t>{11, 12, 13, 14}));

    const QStringList times = power->chartView()->timeAxis()->categoriesLabels();
    EXPECT_EQ(times.size(), 10);
    // Ten labels, one per half second.
    EXPECT_EQ(times.first(), "0.5s");
    EXPECT_EQ(times.last(), "5.0s");
    for (const QString& label : power->chartView()->valueAxis()->categoriesLabels()) {
        // Power labels are whole watts.
        EXPECT_TRUE(label.endsWith("W") && !label.contains('.')) << label.toStdString();
    }
    assign(*voltage, parameter);
    // Voltages show two decimals, power none.
    EXPECT_EQ(voltage->dataSet()->valueText(0), "3.00");
    EXPECT_EQ(power->dataSet()->valueText(0), "11");
    const QStringList volts = voltage->chartView()->valueAxis()->categoriesLabels();
    ASSERT_GE(volts.size(), 3);
    for (const QString& label : volts) {
        EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d\\dV$").match(label).hasMatch()) << label.toStdString();
    }

    // Temperatures in the unit of the chosen curve, Fahrenheit without a record.
    RegistryTest::emptyRegistry();
    auto temperature = make(Editor::temperature);
    EXPECT_TRUE(temperature->chartView()->valueAxis()->categoriesLabels().first().endsWith("℉"));
    EXPECT_EQ(temperature->maxValue(), 600);
    EXPECT_EQ(temperature->minValue(), 200);
    assign(*temperature, record(TemperatureUnit::degreesCelsius));
    EXPECT_TRUE(temperature->chartView()->valueAxis()->categoriesLabels().first().endsWith("℃"));
    EXPECT_EQ(temperature->maxValue(), 315);
    EXPECT_EQ(temperature->minValue(), 100);
    EXPECT_EQ(temperature->stepper(), 5);
}

TEST_F(CurveEditorTest, TheTemperatureMenuOffersTheDevicesCurvesAndEachItemEditsItsOwn) {
    struct Case {
        NvDeviceFunction functions;
        QStringList items;
        bool shown;
    };
    // All device functions off.
    const NvDeviceFunction none{};
    // With the fifth and sixth flags off only Ni is offered and the menu is hidden; with only the
    // fifth off, Ni and Ss are offered.
    const std::vector<Case> cases{
        {{true, true, true, true, false, false, true, true}, {"Ni"}, false},
        {{true, true, true, true, true, true, true, true}, {"Ni", "Ti", "Ss"}, true},
        {{true, true, true, true, false, true, true, true}, {"Ni", "Ss"}, true},
        {none, {}, false},
    };
    // One editor serves every case: made before any device, its menu follows each device connected
    // later.
    TemperatureLinesSetViewController editor;
    for (const Case& c : cases) {
        connectDevice(device(limits(100, 5), c.functions));
        QStringList items;
        for (int i = 0; i < editor.typeCheckButton()->count(); ++i) {
            items << editor.typeCheckButton()->itemText(i);
        }
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(editor.typeCheckButton()->isHidden(), !c.shown);
        // The first item is chosen, or none (-1) in an empty menu.
        EXPECT_EQ(editor.typeCheckButton()->currentIndex(), c.items.isEmpty() ? -1 : 0);
        RegistryTest::emptyRegistry();
        // Runs queued events before the next device is connected.
        QCoreApplication::processEvents();
    }

    // Ni and Ss: choosing Ss edits the third curve. The first curve's unit sets the step for all.
    connectDevice(device(limits(100, 5), {true, true, true, true, false, true, true, true}));
    // The first curve is in Fahrenheit, the other two in Celsius.
    auto parameter = record(TemperatureUnit::fahrenheit, TemperatureUnit::degreesCelsius);
    parameter->temperatureLine3.data[0] = 250;
    editor.setParameter(parameter);
    EXPECT_EQ(editor.selectedCurve(), 0);
    // The first curve's Fahrenheit unit gives a step of 10.
    EXPECT_EQ(editor.stepper(), 10);
    editor.typeCheckButton()->show();
    // Down moves from Ni to Ss, the second item, which edits the third curve.
    QTest::keyClick(editor.typeCheckButton(), Qt::Key_Down);
    EXPECT_EQ(editor.typeCheckButton()->currentText(), "Ss");
    EXPECT_EQ(editor.selectedCurve(), 2);
    EXPECT_EQ(editor.dataSet()->entry(0).y(), 250);
    EXPECT_TRUE(editor.chartView()->valueAxis()->categoriesLabels().first().endsWith("℃"));
    // 301 rounds up to 310 with the step of 10, although Ss is in Celsius; the other two curves
    // keep 200.
    editor.valueChange(QPointF(0.5, 301));
    EXPECT_EQ(parameter->temperatureLine3.data[0], 310);
    EXPECT_EQ(parameter->temperatureLine2.data[0], 200);
    EXPECT_EQ(parameter->temperatureLine.data[0], 200);
}

TEST_F(CurveEditorTest, ThePointerDragsThePointOfItsTimeColumn) {
    PowerLinesSetViewController editor;
    // Shown and exposed so the chart has its final geometry before values are mapped to pixels.
    editor.resize(800, 480);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QCoreApplication::processEvents();
    const auto parameter = record();
    editor.setParameter(parameter);
    LineChartView* chart = editor.chartView();
    QWidget* viewport = chart->viewport();

    // Point 3 at the 20 W the record holds, and the same time at 60 W.
    const QPointF start = chart->positionOf(QPointF(2.0, 20));
    const QPointF end = chart->positionOf(QPointF(2.0, 60));
    // The mapping goes both ways.
    EXPECT_NEAR(chart->valueAt(end).x(), 2.0, 0.02);
    EXPECT_NEAR(chart->valueAt(end).y(), 60, 1);

    // A click without a move changes nothing.
    sendMouse(viewport, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(parameter->powerLine[3], 20);

    sendMouse(viewport, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // Halfway gives about 40; the tolerance of 2 covers pixel rounding and the rounding up to a
    // whole watt.
    sendMouse(viewport, QEvent::MouseMove, (start + end) / 2, Qt::NoButton, Qt::LeftButton);
    EXPECT_NEAR(parameter->powerLine[3], 40, 2);
    sendMouse(viewport, QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    EXPECT_NEAR(parameter->powerLine[3], 60, 2);
    // The chart shows the stored value.
    EXPECT_EQ(editor.dataSet()->entry(3).y(), parameter->powerLine[3]);

    // A drag between two columns moves nothing.
    const auto before = parameter->powerLine;
    // Time 2.25 lies halfway between points 3 and 4.
    const QPointF between = chart->positionOf(QPointF(2.25, 80));
    sendMouse(viewport, QEvent::MouseButtonPress, between, Qt::LeftButton, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseMove, between, Qt::NoButton, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseButtonRelease, between, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(parameter->powerLine, before);
}
