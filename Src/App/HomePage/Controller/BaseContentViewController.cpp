/*
 * Only passes the parent on to QWidget; each page derives from this.
 */
#include "App/HomePage/Controller/BaseContentViewController.h"

namespace Nolvane {

BaseContentViewController::BaseContentViewController(QWidget* parent)
    : QWidget(parent) {}

} // namespace Nolvane
