#pragma once

// The Display tab of the customisation page: the current device's picture slots, one row each, drawn
// from the registry's current device whenever the table is reloaded (the tab keeps no pictures itself).
//
//   rows         the device's pictures() in list order; without a device one row "00.No device"
//   row height   the display's height + 30; 62 without a device
//   picture      at the display's size (128 x 32 without a device), in a frame of one pixel
//   Edit         the picture editor sheet (scene "DisplaySetViewController" of "Content") for the row's
//                slot, opened over the tab; its OK reloads that row alone
//   Default      the model's default picture of the slot from the working folder
//                (work/defaultUi/<model>/<slot>.bmp), read as grey, into the slot; that row reloaded
//
// Alerts: no device: "Warning" / "No device connected"; no default picture for the model or slot:
// "Warning" / "Sorry, current device not supporte this operation."; a default picture that cannot be
// read: "Warning" / "Sorry, the default picture could not be read." and the slot keeps its picture. A
// row past the device's slots (the device changed since it was drawn) changes nothing. The tab changes
// the device object's slots only; the customisation page writes them. Main thread only.

#include "App/Common/View/TableView.h"
#include "App/Customize/Controller/CustomizeBaseViewController.h"
#include "App/Customize/View/DisplayTableCellViewDelegate.h"
#include "NvKit/Source/Controller/Customize/DisplaySetViewControllerDelegate.h"

#include <QPointer>
#include <memory>

namespace Ui {
class DisplayViewController;
}

namespace NvKit {
class DisplayItem;
class DisplaySetViewController;
} // namespace NvKit

namespace Nolvane {

class DisplayViewController : public CustomizeBaseViewController,
                              public TableViewDataSource,
                              public TableViewDelegate,
                              public DisplayTableCellViewDelegate,
                              public NvKit::DisplaySetViewControllerDelegate {
    Q_OBJECT
public:
    static constexpr int noDeviceRowHeight = 62;

    explicit DisplayViewController(QWidget* parent = nullptr);
    ~DisplayViewController() override;

    TableView* mainTableView() const;
    // The picture editor while it is open; null otherwise.
    NvKit::DisplaySetViewController* displaySetViewController() const;

    int numberOfRows(TableView* table) override;
    int heightOfRow(TableView* table, int row) override;
    QWidget* viewFor(TableView* table, int row) override;

    void editImage(int index) override;
    void resetImageToDefault(int index) override;
    void reloadImage(int index) override;

private:
    std::unique_ptr<Ui::DisplayViewController> ui;
    QPointer<NvKit::DisplaySetViewController> editor;
};

} // namespace Nolvane
