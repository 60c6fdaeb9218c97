/*
 * Reaches the curve editors' private module through PrivateModules, under its module name.
 */
#include "NvKit/Source/Controller/Customize/CurveEditorsModule.h"

#include "NvKit/Source/Utils/ResourcesUtils/PrivateModules.h"

namespace NvKit {

const QString CurveEditorsModule::moduleName = QStringLiteral("NvKitCurveCharts");

CurveEditorsModule* CurveEditorsModule::module() {
    // PrivateModules finds or loads the instance registered under moduleName.
    return PrivateModules::instance<CurveEditorsModule>(moduleName);
}

QWidget* CurveEditorsModule::make(Curve curve, QWidget* parent) {
    CurveEditorsModule* editors = module();
    // A missing module yields a null editor rather than a crash, so callers must check.
    return editors != nullptr ? editors->makeEditor(curve, parent) : nullptr;
}

} // namespace NvKit
