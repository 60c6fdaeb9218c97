/*
 * Keeps the assigned record and hands a non-null one to loadRecord; null leaves the chart
 * unchanged.
 */
#include "NvKit/Source/Controller/Customize/CurveCharts/LinesSetParameterViewController.h"

namespace NvKit {

void LinesSetParameterViewController::setParameter(std::shared_ptr<Parameter> parameter) {
    record = std::move(parameter);
    if (record) {
        loadRecord(*record);
    }
}

} // namespace NvKit
