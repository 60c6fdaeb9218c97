#pragma once

// The temperature curve editor: one of the record's three temperature curves, chosen in the menu, which
// offers "Ni" (the first curve), "Ti" (the second) and "Ss" (the third) as far as the current device has
// them, and shows only when it offers two or more. A dragged value is rounded up to a whole degree and
// then to a multiple of 5 (the first curve in Celsius) or 10 (in Fahrenheit). The unit shown and the
// limits follow the chosen curve: the current device's Celsius or Fahrenheit pair (315/100 and 600/200
// without a device); without a record, Fahrenheit.

#include "NvKit/Source/Controller/Customize/CurveCharts/LinesSetParameterViewController.h"

namespace NvKit {

class TemperatureLinesSetViewController final : public LinesSetParameterViewController {
    Q_OBJECT
public:
    explicit TemperatureLinesSetViewController(QWidget* parent = nullptr);

    // The chosen curve: 0, 1 or 2 for temperatureLine, temperatureLine2, temperatureLine3.
    int selectedCurve() const;

protected:
    void initChartView() override;
    void handleDeviceConnectedChange(bool state) override;
    void handleTypeChange(int index) override;
    void onValueSet(int index, double value) override;
    double fixData(int index, double value) override;
    void loadRecord(const Parameter& record) override;

    void refreashTempUnit();
    void reloadTypeCheckButton();
    void setLineData(const Parameter& parameter);
};

} // namespace NvKit
