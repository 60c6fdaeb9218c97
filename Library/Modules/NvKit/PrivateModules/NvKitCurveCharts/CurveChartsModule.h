#pragma once

// The private module "NvKitCurveCharts": the curve editors and the Qt Charts they draw with. NvKit loads
// it when the customisation page first makes an editor (CurveEditorsModule.h).

#include "NvKit/Source/Controller/Customize/CurveEditorsModule.h"

#include <QObject>

namespace NvKitCurveCharts {

class CurveChartsModule : public QObject, public NvKit::CurveEditorsModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.nolvane.NvKit.CurveEditorsModule/1")
    Q_INTERFACES(NvKit::CurveEditorsModule)
public:
    QWidget* makeEditor(Curve curve, QWidget* parent) override;
};

} // namespace NvKitCurveCharts
