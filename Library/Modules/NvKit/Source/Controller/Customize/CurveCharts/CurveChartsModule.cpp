/*
 * Makes the editor widget for one kind of curve, handed the caller's parent widget.
 */
#include "NvKit/Source/Controller/Customize/CurveCharts/CurveChartsModule.h"

#include "NvKit/Source/Controller/Customize/CurveCharts/PowerLinesSetViewController.h"
#include "NvKit/Source/Controller/Customize/CurveCharts/TemperatureLinesSetViewController.h"
#include "NvKit/Source/Controller/Customize/CurveCharts/VoltageLineSetViewController.h"

namespace NvKit {

QWidget* CurveChartsModule::makeEditor(Curve curve, QWidget* parent) {
    switch (curve) {
    case Curve::power:
        return new PowerLinesSetViewController(parent);
    case Curve::voltage:
        return new VoltageLineSetViewController(parent);
    case Curve::temperature:
        return new TemperatureLinesSetViewController(parent);
    }
    // Reached only for a value outside the three cases, such as one cast from an integer; the
    // caller then gets null.
    return nullptr;
}

} // namespace NvKit
