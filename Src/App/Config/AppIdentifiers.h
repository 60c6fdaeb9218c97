#pragma once

// The names by which the shell finds its storyboards, scenes, interface files and table cells. They are
// what the registrations and the lookups share, so they are written here once.

#include <QString>

namespace Nolvane::AppIdentifiers {

// Storyboards. "Main" holds the main window and the help page; every menu page comes from "Content".
inline const QString mainStoryboard = QStringLiteral("Main");
inline const QString contentStoryboard = QStringLiteral("Content");

// Scenes of "Main".
inline const QString homeMainWindowController = QStringLiteral("HomeMainWindowController");
inline const QString helpViewController = QStringLiteral("HelpViewController");

// Scenes of "Content". The first two are placed by the main window's layout.
inline const QString mainContentSplitViewController = QStringLiteral("MainContentSplitViewController");
inline const QString homeMainContentController = QStringLiteral("HomeMainContentController");
inline const QString welcomeViewController = QStringLiteral("WelcomeViewController");
inline const QString deviceInformationViewController = QStringLiteral("DeviceInformationViewController");
inline const QString romUpdateViewController = QStringLiteral("RomUpdateViewController");
inline const QString customizeViewController = QStringLiteral("CustomizeViewController");
inline const QString displaySetViewController = QStringLiteral("DisplaySetViewController");

// The scene of the menu's "Welcome Page": the configured "welcome_page_id", read on first use and kept.
const QString& welcomePageId();

// Interface files (each one a storyboard of its own name holding one scene of that name).
inline const QString mainMenuTableCellViewNib = QStringLiteral("MainMenuTableCellView");
inline const QString mainMenuTableRowViewNib = QStringLiteral("MainMenuTableRowView");
inline const QString keyValueInfoCellViewNib = QStringLiteral("KeyValueInfoCellView");
inline const QString displayTableCellViewNib = QStringLiteral("DisplayTableCellView");

// Cell identifiers under which the tables register those files.
inline const QString mainMenuTableCellViewIdentifier = QStringLiteral("MainMenuTableCellView");
inline const QString mainMenuTableRowViewIdentifier = QStringLiteral("MainMenuTableRowView");
inline const QString deviceInfoCellViewIdentifier = QStringLiteral("DeviceInfoCellView");
inline const QString romupdateInfoCellViewIdentifier = QStringLiteral("RomupdateInfoCellView");
inline const QString displayTableCellViewIdentifier = QStringLiteral("DisplayTableCellView");

} // namespace Nolvane::AppIdentifiers
