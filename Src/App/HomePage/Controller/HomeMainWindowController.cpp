#include "App/HomePage/Controller/HomeMainWindowController.h"

#include "App/Config/AppIdentifiers.h"
#include "App/Help/Controller/HelpViewController.h"
#include "App/HomePage/Controller/HomeMainViewController.h"
#include "App/HomePage/Model/Menu.h"
#include "NvKit/Source/Utils/ResourcesUtils/Storyboard.h"
#include "Plinthkit/Source/CommonUtil/Window/CloseKeys.h"
#include "Plinthkit/Source/CommonUtil/Window/ProgramExit.h"
#include "Plinthkit/Source/CommonUtil/Window/ScreenFit.h"
#include "ui_HomeMainWindowController.h"

#include <QWindow>

namespace Nolvane {

HomeMainWindowController::HomeMainWindowController(QWidget* parent)
    : NvKit::HomeMainWindowController(parent)
    , ui(std::make_unique<Ui::HomeMainWindowController>()) {
    Menu::deferUnselectedPages();
    pagesDeferred = true;
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/nolvane/icon.svg")));
    connect(ui->actionQuit, &QAction::triggered, this, [] { Plinthkit::ProgramExit::quit(0); });
    connect(ui->actionShowHelp, &QAction::triggered, this, &HomeMainWindowController::showHelp);
}

HomeMainWindowController::~HomeMainWindowController() = default;

void HomeMainWindowController::showEvent(QShowEvent* event) {
    NvKit::HomeMainWindowController::showEvent(event);
    // The native window exists from the first show on, before the platform exposes it.
    if (pagesDeferred && windowHandle() != nullptr) {
        windowHandle()->installEventFilter(this);
    }
}

bool HomeMainWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (pagesDeferred && watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        pagesDeferred = false;
        windowHandle()->removeEventFilter(this);
        // Queued behind the expose, whose handling paints the first frame.
        QMetaObject::invokeMethod(
            this, [] { Menu::makeDeferredPages(); }, Qt::QueuedConnection);
    }
    return NvKit::HomeMainWindowController::eventFilter(watched, event);
}

HomeMainViewController* HomeMainWindowController::mainViewController() const {
    return ui->mainViewController;
}

QMenu* HomeMainWindowController::helpMenu() const {
    return ui->menuHelp;
}

void HomeMainWindowController::showHelp() {
    if (helpWindow != nullptr) {
        helpWindow->raise();
        helpWindow->activateWindow();
        return;
    }
    // A window of its own beside the main window, so the help stays readable while the user works. Closing
    // it destroys the page, which stops its server; the next request makes a fresh one.
    auto* help = NvKit::Storyboard::named(AppIdentifiers::mainStoryboard)
                     .instantiate<HelpViewController>(AppIdentifiers::helpViewController, this);
    if (help == nullptr) {
        return;
    }
    help->setWindowFlag(Qt::Window);
    help->setAttribute(Qt::WA_DeleteOnClose);
    help->setWindowTitle(tr("Nolvane Help"));
    // A reading window closes with the keys of one.
    Plinthkit::closeOnKeys(help, QKeySequence::keyBindings(QKeySequence::Close)
                                     << QKeySequence(Qt::Key_Escape));
    Plinthkit::fitToScreen(help, QSize(900, 640));
    helpWindow = help;
    help->show();
}

} // namespace Nolvane
