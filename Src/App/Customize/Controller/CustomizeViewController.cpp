#include "App/Customize/Controller/CustomizeViewController.h"

namespace Nolvane {

CustomizeViewController::CustomizeViewController(QWidget* parent)
    : BaseContentViewController(parent) {}

} // namespace Nolvane
