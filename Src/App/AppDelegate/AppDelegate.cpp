#include "App/AppDelegate/AppDelegate.h"

#include "App/AppDelegate/AppScenes.h"
#include "App/AppDelegate/CrashReporter.h"
#include "App/AppDelegate/UserDefaults.h"
#include "App/Config/AppConfigUtils.h"
#include "App/HomePage/Model/Menu.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

namespace Nolvane {

namespace {

const QString crashOnExceptionsKey = QStringLiteral("NSApplicationCrashOnExceptions");

} // namespace

AppDelegate::AppDelegate() {
    registerAppScenes();
}

AppDelegate::~AppDelegate() {
    // The pages are widgets: they go while the application is still there.
    Menu::clear();
}

void AppDelegate::applicationDidFinishLaunching() {
    setupCrashReporting();
    removeHelpMenuIfDisabled();
    BaseAppDelegate::applicationDidFinishLaunching();
}

void AppDelegate::setupCrashReporting() {
    UserDefaults::registerDefaults({{crashOnExceptionsKey, true}});
    if (const auto caches = NvKit::PathUtils::cachesPath()) {
        CrashReporter::start(*caches, UserDefaults::boolForKey(crashOnExceptionsKey));
    }
}

void AppDelegate::removeHelpMenuIfDisabled() {
    // A faulty configuration has already stopped the program; its window has no menu to speak of.
    if (!AppConfigUtils::isValid() || AppConfigUtils::isFunctionEnabled(AppFunctionConfigName::help)) {
        return;
    }
    QMenuBar* menu = mainMenu();
    if (menu == nullptr) {
        return;
    }
    const auto items = menu->actions();
    for (QAction* item : items) {
        if (item->text() == QLatin1String("Help")) {
            menu->removeAction(item);
            return;
        }
    }
}

QMenuBar* AppDelegate::mainMenu() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<QMainWindow*>(widget);
            window != nullptr && window->menuWidget() != nullptr) {
            return qobject_cast<QMenuBar*>(window->menuWidget());
        }
    }
    return nullptr;
}

} // namespace Nolvane
