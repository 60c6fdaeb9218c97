#pragma once

// The side menu: one row per entry of Menu::items(), 35 high, drawn by MainMenuTableRowView and
// MainMenuTableCellView.
//
// Selection: a click on another row than the selected one moves the selection flag to it, redraws both
// rows and posts NotificationNames::menuChangeNotificationName with "old" and "new" (MenuItemPtr); the
// page host swaps the pages on it. Rows outside the list are refused.
//
// The "Customize" entry follows the current device, on every connected-state change (with a boolean
// "state") and after a firmware download: with no current device nothing changes (the entry stays when
// the last device goes); a device without the customize capability, or the "customize" switch off, takes
// the entry away (the welcome page is selected first when it was the one shown); otherwise it is appended
// once.

#include "App/Common/View/TableView.h"

#include <memory>

namespace Ui {
class HomeMainMenuController;
}

namespace Nolvane {

class HomeMainMenuController : public QWidget, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 35;

    explicit HomeMainMenuController(QWidget* parent = nullptr);
    ~HomeMainMenuController() override;

    TableView* mainTableView() const;

    void addObservers();
    void updateCustomizeMenu();
    void setupMainTableView();

    int numberOfRows(TableView* table) override;
    int heightOfRow(TableView* table, int row) override;
    QWidget* viewFor(TableView* table, int row) override;
    TableRowView* rowViewFor(TableView* table, int row) override;
    // The selection rule.
    bool shouldSelectRow(TableView* table, int row) override;

private:
    std::unique_ptr<Ui::HomeMainMenuController> ui;
};

} // namespace Nolvane
