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

// A menu title as it reads on the screen: without the marks of its keyboard letter ("&Help" reads "Help";
// "&&" is one ampersand).
QString shownTitle(const QString& title) {
    QString shown;
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title[i] == QLatin1Char('&') && i + 1 < title.size()) {
            ++i;
        }
        shown += title[i];
    }
    return shown;
}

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
        if (shownTitle(item->text()) == QLatin1String("Help")) {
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
