/*
 * Drives the side menu table from Menu::items() and keeps the Customize entry in step with the
 * current device. The constructor wires the table, fills it and selects row 0, then starts
 * observing the device before the first updateCustomizeMenu. Row clicks go through
 * shouldSelectRow, which moves the isSelected flag between items, redraws the rows involved and
 * posts the menu-change notification that the page host acts on. The selection lives on the items
 * in Menu, not in the table, so every rebuild of a cell reads it back from there.
 */
#include "App/HomePage/Controller/HomeMainMenuController.h"

#include "App/Common/Model/CurrentDeviceObserver.h"
#include "App/Config/AppIdentifiers.h"
#include "App/Customize/Model/CustomizeTab.h"
#include "App/HomePage/Model/Menu.h"
#include "App/HomePage/View/MainMenuTableCellView.h"
#include "App/HomePage/View/MainMenuTableRowView.h"
#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Model/NotificationNames.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"
#include "Plinthkit/Source/CommonUtil/Window/ViewLayer.h"
#include "ui_HomeMainMenuController.h"

#include <algorithm>

namespace Nolvane {

using NvKit::NotificationNames::menuChangeNotificationName;
using Plinthkit::NotificationCenter;

HomeMainMenuController::HomeMainMenuController(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::HomeMainMenuController>()) {
    ui->setupUi(this);
    Plinthkit::setBackgroundColor(this, QColor(Qt::white));
    setupMainTableView();
    // Reloaded before the selection so that row 0 exists to be selected.
    mainTableView()->reloadData();
    mainTableView()->selectRow(0);
    // Observing starts before the device is read, so a change in between still reaches
    // updateCustomizeMenu.
    addObservers();
    updateCustomizeMenu();
}

HomeMainMenuController::~HomeMainMenuController() = default;

TableView* HomeMainMenuController::mainTableView() const {
    return ui->mainTableView;
}

void HomeMainMenuController::setupMainTableView() {
    TableView* table = mainTableView();
    table->setDelegate(this);
    table->setDataSource(this);
    table->registerNib(AppIdentifiers::mainMenuTableCellViewNib,
                       AppIdentifiers::mainMenuTableCellViewIdentifier);
    table->registerNib(AppIdentifiers::mainMenuTableRowViewNib,
                       AppIdentifiers::mainMenuTableRowViewIdentifier);
}

void HomeMainMenuController::addObservers() {
    observeCurrentDevice(this, [this](bool) { updateCustomizeMenu(); });
}

void HomeMainMenuController::updateCustomizeMenu() {
    const NvKit::NvIDevicePtr device = NvKit::NvDeviceList::currentDevice();
    if (!device) {
        // Without a current device the menu keeps whatever entries it has.
        return;
    }
    if (!CustomizeTabs::isCustomizable(device->functionType())) {
        if (Menu::isCustomizeItemSelected()) {
            // Moving the selection first posts the menu change, so the page host swaps to the
            // first page before the Customize entry leaves the list.
            shouldSelectRow(mainTableView(), 0);
            mainTableView()->selectRow(0);
        }
        Menu::removeCustomizeItem();
    } else {
        Menu::appendCustomizeItem();
    }
    // A full reload, because the count of rows may have changed.
    mainTableView()->reloadData();
}

int HomeMainMenuController::numberOfRows(TableView*) {
    return static_cast<int>(Menu::items().size());
}

int HomeMainMenuController::heightOfRow(TableView*, int) {
    return rowHeight;
}

QWidget* HomeMainMenuController::viewFor(TableView* table, int row) {
    auto* cell = qobject_cast<MainMenuTableCellView*>(
        table->makeView(AppIdentifiers::mainMenuTableCellViewIdentifier));
    // A row outside the list gets its cell back unfilled.
    if (cell != nullptr && row >= 0 && row < numberOfRows(table)) {
        cell->config(*Menu::items()[static_cast<std::size_t>(row)]);
    }
    return cell;
}

TableRowView* HomeMainMenuController::rowViewFor(TableView* table, int row) {
    QWidget* made = table->makeView(AppIdentifiers::mainMenuTableRowViewIdentifier);
    auto* rowView = qobject_cast<MainMenuTableRowView*>(made);
    if (rowView == nullptr) {
        // A made view of another type is deleted here, since the table gets null and cannot own
        // it.
        delete made;
        return nullptr;
    }
    // These flags let the row view shape the ends of the list: with 3 rows, row 0 is first and row
    // 2 last, and a single row is both.
    rowView->isFirst = row == 0;
    rowView->isLast = row == numberOfRows(table) - 1;
    rowView->update();
    return rowView;
}

bool HomeMainMenuController::shouldSelectRow(TableView* table, int row) {
    auto& items = Menu::items();
    if (row < 0 || row >= static_cast<int>(items.size())) {
        return false;
    }
    const auto selected =
        std::find_if(items.begin(), items.end(), [](const MenuItemPtr& item) { return item->isSelected; });
    // No item selected yet: the row is marked and redrawn, and nothing is posted because there is
    // no old page to swap out.
    if (selected == items.end()) {
        items[static_cast<std::size_t>(row)]->isSelected = true;
        table->reloadData({row});
        return true;
    }
    const int oldRow = static_cast<int>(selected - items.begin());
    // The row already selected is accepted without a redraw or a notification.
    if (oldRow == row) {
        return true;
    }
    const MenuItemPtr oldItem = *selected;
    const MenuItemPtr newItem = items[static_cast<std::size_t>(row)];
    // The flags change before the post, so any handler already sees the new selection.
    oldItem->isSelected = false;
    newItem->isSelected = true;
    // Only the two changed rows are redrawn.
    table->reloadData({oldRow, row});
    NotificationCenter::defaultCenter().post(menuChangeNotificationName,
                                             {{QStringLiteral("old"), QVariant::fromValue(oldItem)},
                                              {QStringLiteral("new"), QVariant::fromValue(newItem)}});
    return true;
}

} // namespace Nolvane
