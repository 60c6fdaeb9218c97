#include "App/HomePage/Controller/HomeMainWindowController.h"

#include "App/HomePage/Controller/HomeMainViewController.h"
#include "Plinthkit/Source/CommonUtil/Window/ProgramExit.h"
#include "ui_HomeMainWindowController.h"

namespace Nolvane {

HomeMainWindowController::HomeMainWindowController(QWidget* parent)
    : NvKit::HomeMainWindowController(parent)
    , ui(std::make_unique<Ui::HomeMainWindowController>()) {
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/nolvane/icon.svg")));
    connect(ui->actionQuit, &QAction::triggered, this, [] { Plinthkit::ProgramExit::quit(0); });
    connect(ui->actionShowHelp, &QAction::triggered, this, &HomeMainWindowController::showHelp);
}

HomeMainWindowController::~HomeMainWindowController() = default;

HomeMainViewController* HomeMainWindowController::mainViewController() const {
    return ui->mainViewController;
}

QMenu* HomeMainWindowController::helpMenu() const {
    return ui->menuHelp;
}

void HomeMainWindowController::showHelp() {}

} // namespace Nolvane
