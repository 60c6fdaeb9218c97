#pragma once

// A curve editor bound to one curve of the shared parameter record: the record is handed over through
// ParametersViewControllerDelegate, and every assignment of one shows its curve (loadRecord); none leaves
// the chart as it is and stores no drag.

#include "NvKit/Source/Controller/Customize/CurveCharts/LinesSetBaseViewController.h"
#include "NvKit/Source/Controller/Customize/ParametersViewControllerDelegate.h"

namespace NvKit {

class LinesSetParameterViewController : public LinesSetBaseViewController,
                                        public ParametersViewControllerDelegate {
    Q_OBJECT
public:
    std::shared_ptr<Parameter> parameter() const override { return record; }
    void setParameter(std::shared_ptr<Parameter> parameter) override;

protected:
    using LinesSetBaseViewController::LinesSetBaseViewController;

    // Shows the curve of the record just assigned.
    virtual void loadRecord(const Parameter& record) = 0;

private:
    std::shared_ptr<Parameter> record;
};

} // namespace NvKit
