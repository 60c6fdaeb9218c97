#pragma once

// The program's application delegate. Made before the main window, it registers the program's scenes;
// when launching has finished it runs, in order:
//   1. setupCrashReporting: registers the user default "NSApplicationCrashOnExceptions" as true and starts
//      the crash reporter once;
//   2. removeHelpMenuIfDisabled: with the "help" switch off, removes the main menu's first item titled
//      exactly "Help" (as it reads: "&Help", with its keyboard letter, is one);
//   3. the base step: builds the working folder.
// The base removes the working folder when the program ends; the menu's pages go with the delegate.

#include "NvKit/Source/AppDelegate/BaseAppDelegate.h"

class QMenuBar;

namespace Nolvane {

class AppDelegate : public NvKit::BaseAppDelegate {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    void applicationDidFinishLaunching() override;

    void setupCrashReporting();
    void removeHelpMenuIfDisabled();

    // The main menu: the menu bar of the program's main window; null while there is none.
    static QMenuBar* mainMenu();
};

} // namespace Nolvane
