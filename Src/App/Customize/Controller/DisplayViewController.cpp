/*
 * Feeds a table from the registry's current device on every query and answers each cell's Edit,
 * Default and reload requests. Each request looks the device up again and checks the row through
 * slotAt before touching a slot. Edits open a sheet of their own; defaults are loaded from disk
 * straight into the slot's item, and only the affected row is redrawn.
 */
#include "App/Customize/Controller/DisplayViewController.h"

#include "App/Config/AppIdentifiers.h"
#include "App/Customize/View/DisplayTableCellView.h"
#include "NvKit/Source/Controller/Customize/DisplaySetViewController.h"
#include "NvKit/Source/Model/Customize/DisplayItem.h"
#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/Storyboard.h"
#include "Plinthkit/Source/CommonUtil/Window/Alert.h"
#include "ui_DisplayViewController.h"

namespace Nolvane {

using NvKit::NvDeviceList;
using Plinthkit::showAlert;

namespace {

const QString warning = QStringLiteral("Warning");

// The row without a device.
const std::shared_ptr<NvKit::DisplayItem>& placeholder() {
    // One static item serves every no-device draw; its index 0 matches the single placeholder row.
    static const auto item = std::make_shared<NvKit::DisplayItem>(0, QStringLiteral("No device"));
    return item;
}

QSize displaySize(const NvKit::NvIDevicePtr& device) {
    return device ? device->lcdSize().toSize() : DisplayTableCellView::noDeviceDisplaySize;
}

// The device's slot at a row; null for a row past its slots.
NvKit::DisplayItemPtr slotAt(const NvKit::NvIDevice& device, int row) {
    const std::vector<NvKit::DisplayItemPtr> pictures = device.pictures();
    // Rows drawn for an earlier device can outrun this one: with three pictures, row 3 gives null.
    if (row < 0 || row >= static_cast<int>(pictures.size())) {
        return nullptr;
    }
    return pictures[static_cast<std::size_t>(row)];
}

} // namespace

DisplayViewController::DisplayViewController(QWidget* parent)
    : CustomizeBaseViewController(parent)
    , ui(std::make_unique<Ui::DisplayViewController>()) {
    ui->setupUi(this);
    TableView* table = mainTableView();
    table->setDataSource(this);
    table->setDelegate(this);
    table->setSelectionHighlightStyle(TableRowView::SelectionHighlightStyle::none);
    table->registerNib(AppIdentifiers::displayTableCellViewNib,
                       AppIdentifiers::displayTableCellViewIdentifier);
    // The first draw uses whatever device is current at construction.
    table->reloadData();
}

DisplayViewController::~DisplayViewController() = default;

TableView* DisplayViewController::mainTableView() const {
    return ui->mainTableView;
}

NvKit::DisplaySetViewController* DisplayViewController::displaySetViewController() const {
    return editor;
}

int DisplayViewController::numberOfRows(TableView*) {
    const NvKit::NvIDevicePtr device = NvDeviceList::currentDevice();
    // Without a device there is one row, the placeholder row.
    return device ? static_cast<int>(device->pictures().size()) : 1;
}

int DisplayViewController::heightOfRow(TableView*, int) {
    const NvKit::NvIDevicePtr device = NvDeviceList::currentDevice();
    // A display 64 pixels high gives a row of 94.
    return device ? static_cast<int>(device->lcdSize().height()) + 30 : noDeviceRowHeight;
}

QWidget* DisplayViewController::viewFor(TableView* table, int row) {
    auto* cell =
        qobject_cast<DisplayTableCellView*>(table->makeView(AppIdentifiers::displayTableCellViewIdentifier));
    if (cell == nullptr) {
        return nullptr;
    }
    // One look at the registry for the whole row: the current device may change on the hot-plug thread.
    const NvKit::NvIDevicePtr device = NvDeviceList::currentDevice();
    // Without a device only row 0 gets the placeholder; any other row gets null, as a row past the
    // slots does.
    const NvKit::DisplayItemPtr item = device ? slotAt(*device, row) : row == 0 ? placeholder() : nullptr;
    if (!item) {
        // The cell made for this row is deleted here, and no view is returned for it.
        delete cell;
        return nullptr;
    }
    cell->config(*item, row, displaySize(device));
    cell->setDelegate(this);
    return cell;
}

void DisplayViewController::editImage(int index) {
    const NvKit::NvIDevicePtr device = NvDeviceList::currentDevice();
    if (!device) {
        showAlert(this, warning, QStringLiteral("No device connected"));
        return;
    }
    // A stale row opens no editor and shows no alert.
    if (!slotAt(*device, index)) {
        return;
    }
    auto* sheet =
        NvKit::Storyboard::named(AppIdentifiers::contentStoryboard)
            .instantiate<NvKit::DisplaySetViewController>(AppIdentifiers::displaySetViewController, this);
    if (sheet == nullptr) {
        return; // the program is stopping
    }
    // Slot, device and delegate are all set before open(), so the sheet is complete when it shows.
    sheet->setImageIndex(index);
    sheet->setDevice(device);
    sheet->setDelegate(this);
    // Each edit has a sheet of its own, gone once it is closed.
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    // editor is a QPointer: it reads null once deleteLater has run after the sheet closes.
    editor = sheet;
    sheet->open();
}

void DisplayViewController::resetImageToDefault(int index) {
    const NvKit::NvIDevicePtr device = NvDeviceList::currentDevice();
    if (!device) {
        showAlert(this, warning, QStringLiteral("No device connected"));
        return;
    }
    const NvKit::DisplayItemPtr item = slotAt(*device, index);
    if (!item) {
        return;
    }
    // The path depends on both the slot index and the device's model id; an empty result means no
    // default for that pair.
    const auto path = NvKit::PathUtils::getDefaultImagePath(index, device->modelId());
    if (!path) {
        showAlert(this, warning, QStringLiteral("Sorry, current device not supporte this operation."));
        return;
    }
    auto picture = NvKit::NvCvImage::fromFile(QString::fromStdString(path->string()), true);
    if (!picture) {
        // A damaged file in the working folder must not cost the slot the picture it has.
        showAlert(this, warning, QStringLiteral("Sorry, the default picture could not be read."));
        return;
    }
    // Only the device object's item changes; nothing is sent until the page writes.
    item->setCvImage(std::move(picture));
    mainTableView()->reloadData(std::vector<int>{index});
}

void DisplayViewController::reloadImage(int index) {
    // An index outside the rows the table now has is ignored.
    if (index >= 0 && index < mainTableView()->numberOfRows()) {
        mainTableView()->reloadData(std::vector<int>{index});
    }
}

} // namespace Nolvane
