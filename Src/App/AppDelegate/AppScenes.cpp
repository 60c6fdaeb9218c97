/*
 * Fills the two storyboards and one interface file per table cell or row with factories, so later
 * lookups by identifier can build each window, page and cell. Every registration goes into a
 * registry found by name through Storyboard::named. A table later finds a cell's interface file by
 * the nib name registered here.
 */
#include "App/AppDelegate/AppScenes.h"

#include "App/Common/View/KeyValueInfoCellView.h"
#include "App/Config/AppIdentifiers.h"
#include "App/Customize/Controller/CustomizeViewController.h"
#include "App/Customize/View/DisplayTableCellView.h"
#include "App/DeviceInformation/Controller/DeviceInformationViewController.h"
#include "App/Help/Controller/HelpViewController.h"
#include "App/HomePage/Controller/HomeMainContentController.h"
#include "App/HomePage/Controller/HomeMainWindowController.h"
#include "App/HomePage/Controller/MainContentSplitViewController.h"
#include "App/HomePage/View/MainMenuTableCellView.h"
#include "App/HomePage/View/MainMenuTableRowView.h"
#include "App/RomUpdate/Controller/RomUpdateViewController.h"
#include "App/Welcome/Controller/WelcomeViewController.h"
#include "NvKit/Source/Controller/Customize/DisplaySetViewController.h"
#include "NvKit/Source/Utils/ResourcesUtils/Storyboard.h"

namespace Nolvane {

using NvKit::Storyboard;
namespace Ids = AppIdentifiers;

namespace {

// An interface file: a storyboard of the file's name with one scene of that name.
template <typename View> void registerNib(const QString& name) {
    // The storyboard and its scene share one name. TableView::registerNib checks for that pair
    // with hasScene, and makeView instantiates it. Registering under different names would make
    // that check report the file as missing.
    Storyboard::named(name).registerScene<View>(name);
}

} // namespace

void registerAppScenes() {
    Storyboard& main = Storyboard::named(Ids::mainStoryboard);
    // The main window uses an explicit factory instead of the template form: it receives the
    // parent and returns the new controller as a plain widget.
    main.registerScene(Ids::homeMainWindowController,
                       [](QWidget* parent) -> QWidget* { return new HomeMainWindowController(parent); });
    main.registerScene<HelpViewController>(Ids::helpViewController);

    Storyboard& content = Storyboard::named(Ids::contentStoryboard);
    content.registerScene<MainContentSplitViewController>(Ids::mainContentSplitViewController);
    content.registerScene<HomeMainContentController>(Ids::homeMainContentController);
    content.registerScene<WelcomeViewController>(Ids::welcomeViewController);
    content.registerScene<DeviceInformationViewController>(Ids::deviceInformationViewController);
    content.registerScene<RomUpdateViewController>(Ids::romUpdateViewController);
    content.registerScene<CustomizeViewController>(Ids::customizeViewController);
    content.registerScene<NvKit::DisplaySetViewController>(Ids::displaySetViewController);

    // Each cell and row view gets a storyboard of its own, named by its nib identifier, with one
    // scene of the same name.
    registerNib<MainMenuTableCellView>(Ids::mainMenuTableCellViewNib);
    registerNib<MainMenuTableRowView>(Ids::mainMenuTableRowViewNib);
    registerNib<KeyValueInfoCellView>(Ids::keyValueInfoCellViewNib);
    registerNib<DisplayTableCellView>(Ids::displayTableCellViewNib);
}

} // namespace Nolvane
