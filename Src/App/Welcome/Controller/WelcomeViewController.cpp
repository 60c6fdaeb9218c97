/*
 * Builds the welcome page from its designer form; the destructor lives here, where the form type
 * is complete.
 */
#include "App/Welcome/Controller/WelcomeViewController.h"

#include "ui_WelcomeViewController.h"

namespace Nolvane {

WelcomeViewController::WelcomeViewController(QWidget* parent)
    : BaseContentViewController(parent)
    , ui(std::make_unique<Ui::WelcomeViewController>()) {
    ui->setupUi(this);
}

WelcomeViewController::~WelcomeViewController() = default;

} // namespace Nolvane
