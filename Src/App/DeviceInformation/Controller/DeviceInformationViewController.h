#pragma once

// The side menu's page "Device Information": a table of two rows about the current device.
//
//   row  title             no device   connected
//   0    "Product Model:"  "Unknow"    the device's name       ("---" when the registry has none by then)
//   1    "Product Name:"   "Unknow"    the device's model name ("---" likewise)
//
// Refreshed on every connected-state change with a boolean "state" and after each firmware download.

#include "App/Common/View/TableView.h"
#include "App/HomePage/Controller/BaseContentViewController.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace Ui {
class DeviceInformationViewController;
}

namespace Nolvane {

class DeviceInformationViewController : public BaseContentViewController,
                                        public TableViewDataSource,
                                        public TableViewDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 45;

    explicit DeviceInformationViewController(QWidget* parent = nullptr);
    ~DeviceInformationViewController() override;

    void updateDeviceInfo(bool connected);

    TableView* mainTableView() const;
    // Each row: title, value.
    const std::vector<QStringList>& datas() const { return rows; }

    int numberOfRows(TableView* table) override;
    int heightOfRow(TableView* table, int row) override;
    QWidget* viewFor(TableView* table, int row) override;

private:
    std::unique_ptr<Ui::DeviceInformationViewController> ui;
    std::vector<QStringList> rows;
};

} // namespace Nolvane
