#pragma once

// The voltage curve editor: the record's voltageLine in volts, each point's value drawn with two
// decimals. A dragged value is rounded up to the next hundredth of a volt (a value a hair above a
// hundredth in binary stays on it); the limits are the current device's maxVoltage and minVoltage (8.0
// and 1.0 without a device), taken when the editor loads and at every assignment of a record.

#include "NvKit/Source/Controller/Customize/CurveCharts/LinesSetParameterViewController.h"

namespace NvKit {

class VoltageLineSetViewController final : public LinesSetParameterViewController {
    Q_OBJECT
public:
    explicit VoltageLineSetViewController(QWidget* parent = nullptr);

protected:
    void initChartView() override;
    void onValueSet(int index, double value) override;
    double fixData(int index, double value) override;
    void loadRecord(const Parameter& record) override;

private:
    void loadLimits();
};

} // namespace NvKit
