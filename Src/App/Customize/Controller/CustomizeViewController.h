#pragma once

#include "App/HomePage/Controller/BaseContentViewController.h"

namespace Nolvane {

// The side menu's page "Customize": the device's pictures and parameters are read, edited and written here.
class CustomizeViewController : public BaseContentViewController {
    Q_OBJECT
public:
    explicit CustomizeViewController(QWidget* parent = nullptr);
};

} // namespace Nolvane
