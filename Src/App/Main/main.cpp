/*
 * Starts the program through the base delegate's applicationMain. It passes the name, version and
 * application identifier, a factory for the app delegate and a factory for the main window.
 */
#include "App/AppDelegate/AppDelegate.h"
#include "App/Config/AppConfigUtils.h"
#include "App/Config/AppIdentifiers.h"
#include "App/HomePage/Controller/HomeMainWindowController.h"
#include "NvKit/Source/Utils/ResourcesUtils/Storyboard.h"

#include <QGuiApplication>
#include <memory>

int main(int argc, char** argv) {
    return NvKit::BaseAppDelegate::applicationMain(
        argc, argv,
        {QStringLiteral("Nolvane"), QStringLiteral(NOLVANE_VERSION), QStringLiteral(NOLVANE_APPLICATION_ID)},
        [] {
            QGuiApplication::setDesktopFileName(QStringLiteral("org.nolvane.Nolvane"));
            return std::make_unique<Nolvane::AppDelegate>();
        },
        []() -> std::unique_ptr<QWidget> {
            // A faulty configuration stops the program; its message needs a window, not the pages.
            if (!Nolvane::AppConfigUtils::isValid()) {
                return std::make_unique<NvKit::HomeMainWindowController>();
            }
            auto* window = NvKit::Storyboard::named(Nolvane::AppIdentifiers::mainStoryboard)
                               .instantiate<Nolvane::HomeMainWindowController>(
                                   Nolvane::AppIdentifiers::homeMainWindowController);
            // A null from the storyboard falls back to the plain base window, so the factory
            // always returns a window.
            if (window == nullptr) {
                return std::make_unique<NvKit::HomeMainWindowController>();
            }
            // The storyboard returns a raw pointer; wrapping it hands ownership to the returned
            // unique_ptr.
            return std::unique_ptr<QWidget>(window);
        });
}
