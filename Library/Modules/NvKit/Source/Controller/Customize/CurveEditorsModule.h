#pragma once

// The curve editors (power, voltage, temperature) draw their charts with Qt Charts, which neither NvKit
// nor the program links: they live in the private module "NvKitCurveCharts", loaded on first use. The
// customisation page makes them through this interface:
//
//     QWidget* editor = CurveEditorsModule::makeEditor(CurveEditorsModule::Curve::power, tabs);
//     if (editor == nullptr) { return; } // the module is missing or wrong: the program is stopping
//     dynamic_cast<ParametersViewControllerDelegate*>(editor)->setParameter(parameter);
//
// Every editor is a QWidget that adopts ParametersViewControllerDelegate. Main thread only.

#include <QWidget>
#include <QtPlugin>

namespace NvKit {

class CurveEditorsModule {
public:
    enum class Curve { power, voltage, temperature };

    // The module's name, as PrivateModules loads it.
    static const QString moduleName;

    virtual ~CurveEditorsModule() = default;

    // A new editor of `curve`, a child of `parent`.
    virtual QWidget* makeEditor(Curve curve, QWidget* parent) = 0;

    // The module, loaded on first use; null (the program stopping) when it is missing or wrong.
    static CurveEditorsModule* module();
    // An editor made by the module; null when there is no module.
    static QWidget* make(Curve curve, QWidget* parent);
};

} // namespace NvKit

Q_DECLARE_INTERFACE(NvKit::CurveEditorsModule, "org.nolvane.NvKit.CurveEditorsModule/1")
