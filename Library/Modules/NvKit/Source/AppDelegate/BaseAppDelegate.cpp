/*
 * Runs the application's launch, reopen and end around one Qt application object.
 * applicationMain() catches termination signals, names the application and takes the
 * single-instance lock in the cache folder. It then makes the delegate and the main window, shows
 * the window, and only then calls applicationDidFinishLaunching(). That call creates the working
 * folder, or stops the program with a message saying why. The folder is removed through
 * applicationWillTerminate() when the application is about to quit.
 */
#include "NvKit/Source/AppDelegate/BaseAppDelegate.h"

#include "NvKit/Source/AppDelegate/InstallationFault.h"
#include "NvKit/Source/AppDelegate/TerminationSignals.h"
#include "NvKit/Source/Manager/DeviceManager.h"
#include "NvKit/Source/Model/GlobelModel.h"
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstanceLock.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/ResourcesManager.h"
#include "Plinthkit/Source/CommonUtil/Window/ProgramExit.h"
#include "Plinthkit/Source/CommonUtil/Window/StartupProbe.h"

#include <QApplication>
#include <QWidget>
#include <variant>

namespace NvKit {

using Plinthkit::ProgramExit;
using Plinthkit::StartupProbe;

namespace {

// Used only in messages: the working folder's path under the caches folder, or a note that there
// is none.
QString workFolderText() {
    const auto caches = PathUtils::cachesPath();
    return caches ? QString::fromStdString((*caches / "work").string()) : QStringLiteral("(no cache folder)");
}

} // namespace

BaseAppDelegate::BaseAppDelegate()
    : resourcesManager(ResourcesManager::defaultManager())
    , deviceManager(DeviceManager::defaultManager()) {}

BaseAppDelegate::~BaseAppDelegate() = default;

void BaseAppDelegate::applicationDidFinishLaunching() {
    const QString program = QGuiApplication::applicationDisplayName();
    try {
        resourcesManager.initWorkDir();
    } catch (const MissingResourceError& error) {
        stopForInstallationFault(QString::fromStdString(error.what()) + QLatin1Char('.'));
    } catch (const NvError&) {
        ProgramExit::stop(
            QStringLiteral("%1 cannot make its working folder %2.").arg(program, workFolderText()));
    } catch (const std::exception& error) {
        ProgramExit::stop(QStringLiteral("%1 cannot set up its working folder %2: %3.")
                              .arg(program, workFolderText(), QString::fromLocal8Bit(error.what())));
    }
}

void BaseAppDelegate::applicationWillTerminate() {
    // Runs on aboutToQuit, which applicationMain() connects.
    resourcesManager.removeWorkDir();
}

bool BaseAppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    // Windows are brought back only when none is visible. The return value says whether this
    // reopen was handled here.
    if (!hasVisibleWindows) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // Only plain windows come back; dialogs, tool windows and popups have other window
            // types.
            if (window->windowType() == Qt::Window) {
                window->show();
                window->raise();
                window->activateWindow();
            }
        }
    }
    return !hasVisibleWindows;
}

int BaseAppDelegate::applicationMain(int argc, char** argv, const ApplicationInfo& info,
                                     const DelegateFactory& makeDelegate, const WindowFactory& makeWindow) {
    TerminationSignals::catchSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(info.name);
    QApplication::setApplicationDisplayName(info.name);
    QApplication::setApplicationVersion(info.version);
    GlobelModel::setApplicationId(info.applicationId);
    // A caught termination signal ends in a normal quit with status 0.
    TerminationSignals::deliverTo(&app, [] { ProgramExit::quit(0); });
    StartupProbe::installIfAsked([](int status) { ProgramExit::quit(status); });

    // Two copies would share one working folder, and the first to quit would delete it under the other;
    // the second one also keeps its hands off the devices.
    const auto caches = PathUtils::cachesPath();
    // With no cache folder, the refusal is a message made here, so both failures take the same
    // path below.
    auto lock = caches ? InstanceLock::acquire(*caches)
                       : std::variant<InstanceLock, std::string>(info.name.toStdString() +
                                                                 " cannot find its cache folder.");
    // The event loop still runs, and its status is returned, but no delegate or window is made.
    if (const auto* refusal = std::get_if<std::string>(&lock)) {
        ProgramExit::stop(QString::fromStdString(*refusal));
        return QApplication::exec();
    }

    std::unique_ptr<BaseAppDelegate> delegate = makeDelegate();
    // The lambda captures the local pointer, which lives until after exec() returns, so the
    // delegate still exists when aboutToQuit fires.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, delegate.get(),
                     [&delegate] { delegate->applicationWillTerminate(); });
    std::unique_ptr<QWidget> window = makeWindow();
    window->show();
    delegate->applicationDidFinishLaunching();
    const int status = QApplication::exec();
    // The window goes first, then the delegate. The lock and the application object, declared
    // earlier, are destroyed after them.
    window.reset();
    delegate.reset();
    return status;
}

} // namespace NvKit
