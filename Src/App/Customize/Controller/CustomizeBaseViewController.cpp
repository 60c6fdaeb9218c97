/*
 * A plain widget base whose constructor paints its background white through
 * Plinthkit::setBackgroundColor.
 */
#include "App/Customize/Controller/CustomizeBaseViewController.h"

#include "Plinthkit/Source/CommonUtil/Window/ViewLayer.h"

namespace Nolvane {

CustomizeBaseViewController::CustomizeBaseViewController(QWidget* parent)
    : QWidget(parent) {
    Plinthkit::setBackgroundColor(this, QColor(Qt::white));
}

} // namespace Nolvane
