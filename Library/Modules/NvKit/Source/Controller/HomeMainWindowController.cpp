#include "NvKit/Source/Controller/HomeMainWindowController.h"

#include "Plinthkit/Source/CommonUtil/Window/ScreenFit.h"

#include <QGuiApplication>
#include <QShowEvent>

namespace NvKit {

HomeMainWindowController::HomeMainWindowController(QWidget* parent)
    : QMainWindow(parent) {}

void HomeMainWindowController::initTitle() {
    const QString name = QGuiApplication::applicationDisplayName();
    if (!name.isEmpty()) {
        setWindowTitle(name);
    }
}

void HomeMainWindowController::windowDidLoad() {
    initTitle();
    Plinthkit::fitToScreen(this, size());
}

void HomeMainWindowController::showEvent(QShowEvent* event) {
    // Sent just before the window appears; a subclass's layout (and any title it holds) is in place by now.
    if (!loaded && !event->spontaneous()) {
        loaded = true;
        windowDidLoad();
    }
    QMainWindow::showEvent(event);
}

} // namespace NvKit
