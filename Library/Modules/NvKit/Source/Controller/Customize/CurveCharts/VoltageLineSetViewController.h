#pragma once

// The voltage curve editor: the record's voltageLine in volts, each point's value drawn with two
// decimals. A dragged value is rounded up to the next hundredth of a volt (a value a hair above a
// hundredth in binary stays on it); the limits are the current device's maxVoltage and minVoltage (8.0
// and 1.0 without a device), taken when the editor loads and at every assignment of a record.

#include "NvKit/Source/Controller/Customize/CurveCharts/LinesSetBaseViewController.h"
#include "NvKit/Source/Controller/Customize/ParametersViewControllerDelegate.h"

namespace NvKit {

class VoltageLineSetViewController final : public LinesSetBaseViewController,
                                           public ParametersViewControllerDelegate {
    Q_OBJECT
public:
    explicit VoltageLineSetViewController(QWidget* parent = nullptr);

    std::shared_ptr<Parameter> parameter() const override { return record; }
    // Stores the record and shows its curve; none leaves the chart as it is.
    void setParameter(std::shared_ptr<Parameter> parameter) override;

protected:
    void initChartView() override;
    void onValueSet(int index, double value) override;
    double fixData(int index, double value) override;

private:
    void loadLimits();

    std::shared_ptr<Parameter> record;
};

} // namespace NvKit
