#include "App/RomUpdate/Controller/RomUpdateViewController.h"

namespace Nolvane {

RomUpdateViewController::RomUpdateViewController(QWidget* parent)
    : BaseContentViewController(parent) {}

} // namespace Nolvane
