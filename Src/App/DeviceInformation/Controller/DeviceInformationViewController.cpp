/*
 * Keeps two title/value rows about the current device and serves them to its table as its data
 * source and delegate. updateDeviceInfo rewrites only the value column from the device registry
 * and then reloads the table, which asks numberOfRows, heightOfRow and viewFor again to rebuild
 * its cells. Both values start as the placeholder, so the table has its rows before any device
 * state is known.
 */
#include "App/DeviceInformation/Controller/DeviceInformationViewController.h"

#include "App/Common/Model/CurrentDeviceObserver.h"
#include "App/Common/Model/DebugLine.h"
#include "App/Common/View/KeyValueInfoCellView.h"
#include "App/Config/AppIdentifiers.h"
#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "ui_DeviceInformationViewController.h"

namespace Nolvane {

namespace {

// The value shown while no device is connected, and the start value of both rows.
const QString unknown = QStringLiteral("Unknow");

} // namespace

DeviceInformationViewController::DeviceInformationViewController(QWidget* parent)
    : BaseContentViewController(parent)
    , ui(std::make_unique<Ui::DeviceInformationViewController>())
    , rows{{QStringLiteral("Product Model:"), unknown}, {QStringLiteral("Product Name:"), unknown}} {
    ui->setupUi(this);
    TableView* table = mainTableView();
    table->setDataSource(this);
    table->setDelegate(this);
    table->setSelectionHighlightStyle(TableRowView::SelectionHighlightStyle::none);
    // viewFor makes its cells under this identifier, so it is registered before the first reload.
    table->registerNib(AppIdentifiers::keyValueInfoCellViewNib, AppIdentifiers::deviceInfoCellViewIdentifier);

    // Observed before it is read: a change posted in between would otherwise reach nobody.
    observeCurrentDevice(this, [this](bool connected) { updateDeviceInfo(connected); });
    // The first state comes from the registry directly; later states arrive through the observer.
    updateDeviceInfo(NvKit::NvDeviceList::hadDevice());
}

DeviceInformationViewController::~DeviceInformationViewController() = default;

TableView* DeviceInformationViewController::mainTableView() const {
    return ui->mainTableView;
}

void DeviceInformationViewController::updateDeviceInfo(bool connected) {
    if (connected) {
        // A device may be connected with none current in the registry; then the values read "---"
        // and the log shows model id -1.
        const NvKit::NvIDevicePtr device = NvKit::NvDeviceList::currentDevice();
        debugLine(QStringLiteral("有设备连接， model id %1").arg(device ? device->modelId() : -1));
        rows[0][1] = device ? device->name() : QStringLiteral("---");
        rows[1][1] = device ? device->modelName() : QStringLiteral("---");
    } else {
        debugLine(QStringLiteral("设备断开连接"));
        rows[0][1] = unknown;
        rows[1][1] = unknown;
    }
    mainTableView()->reloadData();
}

int DeviceInformationViewController::numberOfRows(TableView*) {
    return static_cast<int>(rows.size());
}

int DeviceInformationViewController::heightOfRow(TableView*, int) {
    return rowHeight;
}

QWidget* DeviceInformationViewController::viewFor(TableView* table, int row) {
    // row must be below numberOfRows, since it indexes rows unchecked.
    return KeyValueInfoCellView::make(table, AppIdentifiers::deviceInfoCellViewIdentifier,
                                      rows[static_cast<std::size_t>(row)]);
}

} // namespace Nolvane
