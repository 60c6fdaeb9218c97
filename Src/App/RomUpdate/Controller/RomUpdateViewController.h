#pragma once

#include "App/HomePage/Controller/BaseContentViewController.h"

namespace Nolvane {

// The side menu's page "Rom Update": a firmware file is chosen here and written into the device.
class RomUpdateViewController : public BaseContentViewController {
    Q_OBJECT
public:
    explicit RomUpdateViewController(QWidget* parent = nullptr);
};

} // namespace Nolvane
