#pragma once

// The power curve editor: the record's powerLine in whole watts. A dragged value is rounded up to a
// whole watt; the limits are the current device's maxPower and minPower (100 and 5 without a device),
// taken when the editor loads and at every assignment of a record.

#include "NvKit/Source/Controller/Customize/CurveCharts/LinesSetParameterViewController.h"

namespace NvKit {

class PowerLinesSetViewController final : public LinesSetParameterViewController {
    Q_OBJECT
public:
    explicit PowerLinesSetViewController(QWidget* parent = nullptr);

protected:
    void initChartView() override;
    void onValueSet(int index, double value) override;
    double fixData(int index, double value) override;
    void loadRecord(const Parameter& record) override;

private:
    void loadLimits();
};

} // namespace NvKit
