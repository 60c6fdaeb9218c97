#pragma once

#include "App/HomePage/Controller/BaseContentViewController.h"

#include <memory>

namespace Ui {
class WelcomeViewController;
}

namespace Nolvane {

// The first page of the side menu: what the program does and how to begin.
class WelcomeViewController : public BaseContentViewController {
    Q_OBJECT
public:
    explicit WelcomeViewController(QWidget* parent = nullptr);
    ~WelcomeViewController() override;

private:
    std::unique_ptr<Ui::WelcomeViewController> ui;
};

} // namespace Nolvane
