#pragma once

// The application delegate that the program's own derives from, and the program's entry.
//
// applicationMain runs the program's life in this order:
//   1. termination signals are caught (before anything else);
//   2. the application object is made and named (its display name titles the main window); the start-up
//      benchmark's probe is installed when its variable asks for it (Plinthkit::StartupProbe);
//   3. a second running copy is refused: it shows why and ends with status 1, touching no device;
//   4. the delegate is made: it takes the resources manager and the device manager, so device monitoring
//      starts here, before launching has finished and before the working folder exists;
//   5. the main window is made and shown;
//   6. applicationDidFinishLaunching builds the working folder (a failure stops the program with its
//      message: Plinthkit::ProgramExit::stop);
//   7. the event loop runs until the program is asked to end (by the user, SIGTERM or SIGINT, or a stop);
//      every dialog still open is closed, then applicationWillTerminate removes the working folder.
// Its status is that of the end: 0, or what a stop asked for.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace NvKit {

class DeviceManager;
class ResourcesManager;

struct ApplicationInfo {
    // The program's name, also its display name (the main window's title).
    QString name;
    QString version;
    // The reverse-DNS application id; its last component is the company number the program admits.
    QString applicationId;
};

class BaseAppDelegate : public QObject {
    Q_OBJECT
public:
    BaseAppDelegate();
    ~BaseAppDelegate() override;

    // The process-long managers, taken when the delegate is made.
    ResourcesManager& resourcesManager;
    DeviceManager& deviceManager;

    // Builds the working folder. A program's own delegate runs its launch steps first, then this one.
    virtual void applicationDidFinishLaunching();
    // Removes the working folder.
    virtual void applicationWillTerminate();
    // Asked to reopen: without a visible window, every main window comes to the front. True when no
    // window was visible (the reopen was handled here), false otherwise.
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows);

    using DelegateFactory = std::function<std::unique_ptr<BaseAppDelegate>()>;
    using WindowFactory = std::function<std::unique_ptr<QWidget>()>;

    // The program's main: the steps above, with the program's delegate and main window.
    static int applicationMain(int argc, char** argv, const ApplicationInfo& info,
                               const DelegateFactory& makeDelegate, const WindowFactory& makeWindow);
};

} // namespace NvKit
