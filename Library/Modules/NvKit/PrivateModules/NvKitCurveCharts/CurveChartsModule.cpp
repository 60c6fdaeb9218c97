/*
 * Builds the editor widget for one kind of curve: each of the three curve kinds gets its own
 * set-view controller, made as a child of the caller's widget.
 */
#include "NvKit/PrivateModules/NvKitCurveCharts/CurveChartsModule.h"

#include "NvKit/Source/Controller/Customize/CurveCharts/PowerLinesSetViewController.h"
#include "NvKit/Source/Controller/Customize/CurveCharts/TemperatureLinesSetViewController.h"
#include "NvKit/Source/Controller/Customize/CurveCharts/VoltageLineSetViewController.h"

namespace NvKitCurveCharts {

QWidget* CurveChartsModule::makeEditor(Curve curve, QWidget* parent) {
    using namespace NvKit;
    switch (curve) {
    case Curve::power:
        return new PowerLinesSetViewController(parent);
    case Curve::voltage:
        return new VoltageLineSetViewController(parent);
    case Curve::temperature:
        return new TemperatureLinesSetViewController(parent);
    }
    // Reached only for a value outside the three cases, which an enum can hold; the caller then
    // gets no editor.
    return nullptr;
}

} // namespace NvKitCurveCharts
