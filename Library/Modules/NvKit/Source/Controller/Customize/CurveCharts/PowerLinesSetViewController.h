#pragma once

// The power curve editor: the record's powerLine in whole watts. A dragged value is rounded up to a
// whole watt; the limits are the current device's maxPower and minPower (100 and 5 without a device),
// taken when the editor loads and at every assignment of a record.

#include "NvKit/Source/Controller/Customize/CurveCharts/LinesSetBaseViewController.h"
#include "NvKit/Source/Controller/Customize/ParametersViewControllerDelegate.h"

namespace NvKit {

class PowerLinesSetViewController final : public LinesSetBaseViewController,
                                          public ParametersViewControllerDelegate {
    Q_OBJECT
public:
    explicit PowerLinesSetViewController(QWidget* parent = nullptr);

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
