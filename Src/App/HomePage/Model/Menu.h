#pragma once

// The side menu's entries, in order:
//   0  "Welcome Page"        the configured welcome page   selected at start
//   1  "Device Information"  "DeviceInformationViewController"
//   2  "Rom Update"          "RomUpdateViewController"
//   3  "Customize"           "CustomizeViewController"     only while the current device and the
//                                                          configuration allow it; always the last one
// Built on first use and kept until clear(); exactly one entry is selected. Main thread only.

#include "App/HomePage/Model/MenuItem.h"

#include <vector>

namespace Nolvane {

class Menu {
public:
    Menu() = delete;

    static inline const QString welcomeTitle = QStringLiteral("Welcome Page");
    static inline const QString deviceInformationTitle = QStringLiteral("Device Information");
    static inline const QString romUpdateTitle = QStringLiteral("Rom Update");
    static inline const QString customizeTitle = QStringLiteral("Customize");

    static std::vector<MenuItemPtr>& items();

    static bool hasCustomizeItem();
    // The selection flag of the "Customize" entry; false without one.
    static bool isCustomizeItemSelected();
    // Appends the "Customize" entry (not selected) unless there is one.
    static void appendCustomizeItem();
    static void removeCustomizeItem();

    // The hidden widget that holds the pages not on show.
    static QWidget* shelf();

    // For the window's first frame: from now until makeDeferredPages, an entry made while it is not
    // selected leaves its page to be made when it is first asked for. The window calls this before it
    // builds its content, and makeDeferredPages right after its first frame is painted, so the frame
    // waits only for the page it shows and the others exist before the user can reach them.
    static void deferUnselectedPages();
    static bool isDeferringPages();
    // Ends the deferring and makes every entry's page that is not made yet.
    static void makeDeferredPages();

    // Drops every entry with its page; the next use builds the list anew. For the end of the program (the
    // pages are widgets and must go before the application does) and for tests.
    static void clear();
};

} // namespace Nolvane
