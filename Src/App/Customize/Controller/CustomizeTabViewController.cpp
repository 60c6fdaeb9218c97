/*
 * Builds the customisation page: a stack of tab pages (display, parameters and three curve
 * editors) filled from one device's parameter record. Reads and writes are futures chained through
 * `guard`, and `running` lets only one run at a time. A read or write asked for during a run sets
 * followUpRead, and finishRun then starts a fresh read. Reads wait until DownloadGate is idle. The
 * record belongs to recordDevice and is dropped when the current device changes. Notifications
 * from the segment bar, read and write requests and device changes drive all of it.
 */
#include "App/Customize/Controller/CustomizeTabViewController.h"

#include "App/Common/Model/CurrentDeviceObserver.h"
#include "App/Common/Model/DebugLine.h"
#include "App/Common/Model/DownloadGate.h"
#include "App/Config/AppConfigUtils.h"
#include "App/Customize/Controller/DisplayViewController.h"
#include "App/Customize/Model/CustomizeNotificationNames.h"
#include "App/Customize/Model/CustomizeTab.h"
#include "NvKit/Source/Controller/Customize/CurveEditorsModule.h"
#include "NvKit/Source/Controller/Customize/ParametersSetViewController.h"
#include "NvKit/Source/Controller/Customize/ParametersViewControllerDelegate.h"
#include "NvKit/Source/Controller/PageFailure.h"
#include "NvKit/Source/Controller/ProgressViewController.h"
#include "NvKit/Source/Model/Customize/Parameter.h"
#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/ResourcesUtils/StoryboardUtils.h"
#include "NvKit/Source/View/NvLoadingProgressView.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"
#include "Plinthkit/Source/CommonUtil/Window/Alert.h"
#include "ui_CustomizeTabViewController.h"

#include <QStackedWidget>
#include <algorithm>

namespace Nolvane {

using NvKit::NvDeviceList;
using NvKit::NvError;
using NvKit::Parameter;
using NvKit::ProgressViewController;
using Plinthkit::NotificationCenter;

namespace {

// The title of every alert on this page.
const QString warning = QStringLiteral("Warning");

// Only integer variants count as a tab index, so menuChanged ignores a double or a text "index".
bool isInteger(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

CustomizeTabViewController::CustomizeTabViewController(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::CustomizeTabViewController>()) {
    ui->setupUi(this);
    QStackedWidget* tabs = tabView();
    // `items` must keep the order of CustomizeTabs::all(), since tabItem and reloadTabs index both
    // by the same position.
    items.push_back(new DisplayViewController(tabs));
    items.push_back(new NvKit::ParametersSetViewController(tabs));
    for (const auto curve :
         {NvKit::CurveEditorsModule::Curve::temperature, NvKit::CurveEditorsModule::Curve::power,
          NvKit::CurveEditorsModule::Curve::voltage}) {
        QWidget* editor = NvKit::CurveEditorsModule::make(curve, tabs);
        if (editor == nullptr) {
            // Leaving here also skips the observers and the first read below.
            return; // the curve charts module is missing or wrong: the program is stopping
        }
        items.push_back(editor);
    }
    for (QWidget* item : items) {
        tabs->addWidget(item);
    }
    if (!AppConfigUtils::isFunctionEnabled(AppFunctionConfigName::display)) {
        // The display page leaves the stack but stays in `items`. The parameters page moves to
        // index 0, and selectTab(0) shows it.
        tabs->removeWidget(items.front());
        selectTab(0);
    }
    // Observed before the device is read: a change posted in between would otherwise reach nobody.
    addObservers();
    updateForCurrentDevice();
}

CustomizeTabViewController::~CustomizeTabViewController() = default;

QWidget* CustomizeTabViewController::tabItem(CustomizeTab tab) const {
    const auto position = static_cast<std::size_t>(tab);
    // Null for a position past the pages made, for example when a curve editor could not be made.
    return position < items.size() ? items[position] : nullptr;
}

QStackedWidget* CustomizeTabViewController::tabView() const {
    return ui->tabView;
}

ProgressViewController* CustomizeTabViewController::progressController() const {
    return sheet;
}

int CustomizeTabViewController::numberOfTabs() const {
    return tabView()->count();
}

int CustomizeTabViewController::selectedTab() const {
    return tabView()->currentIndex();
}

void CustomizeTabViewController::setCoveredView(QWidget* view) {
    coveredView = view;
    // A read that began before the page was shown (or even made) moves to it: isVisible() would still be
    // false for an overlay in a window not yet shown.
    if (overlay != nullptr && !overlay->isHidden()) {
        overlay->dismiss();
        // A null view puts the overlay back over this page itself.
        overlay->show(view != nullptr ? view : this);
    }
}

void CustomizeTabViewController::addObservers() {
    auto& center = NotificationCenter::defaultCenter();
    // Posted by the segment bar on the main thread, and taken at once: the tab follows the click.
    center.addObserver(
        CustomizeNotificationNames::customizeMenuChangeNotificationName,
        NotificationCenter::Delivery::postingThread,
        [this](const Plinthkit::Notification& notification) { menuChanged(notification.userInfo); }, this);
    center.addObserver(
        CustomizeNotificationNames::customizeReadFromDeviceNotificationName,
        NotificationCenter::Delivery::mainThread,
        [this](const Plinthkit::Notification&) { updateForCurrentDevice(); }, this);
    center.addObserver(
        CustomizeNotificationNames::customizeWriteFromDeviceNotificationName,
        NotificationCenter::Delivery::mainThread, [this](const Plinthkit::Notification&) { writeToDevice(); },
        this);
    // Changes of the current device, and finished firmware downloads.
    observeCurrentDevice(this, [this](bool) { currentDeviceChanged(); });
}

void CustomizeTabViewController::menuChanged(const QVariantMap& userInfo) {
    const QVariant index = userInfo.value(QStringLiteral("index"));
    const int count = numberOfTabs();
    if (!isInteger(index) || count == 0) {
        return;
    }
    // Example: index 7 with 4 tabs clamps to 3. The index is remembered, so a later read shows
    // that tab again.
    const int tab = static_cast<int>(std::clamp<qlonglong>(index.toLongLong(), 0, count - 1));
    selectTab(tab);
    rememberedTab = tab;
}

void CustomizeTabViewController::currentDeviceChanged() {
    // A record goes with the device it was read from, never to another one.
    if (NvDeviceList::currentDevice() != recordDevice) {
        dropRecord();
    }
    updateForCurrentDevice();
}

void CustomizeTabViewController::updateForCurrentDevice() {
    // Nothing is sent while a firmware download runs; the read then waits for its end.
    DownloadGate::whenIdle(this, [this] { readCurrentDevice(); });
}

// A record from another device is dropped first. With no device, the remembered tab resets to 0. A
// device that cannot be customised leaves the tabs as they are. A read asked for during a run is
// queued through followUpRead.
void CustomizeTabViewController::readCurrentDevice() {
    const NvKit::NvIDevicePtr device = NvDeviceList::currentDevice();
    if (device != recordDevice) {
        dropRecord();
    }
    if (!device) {
        rememberedTab = 0;
        return;
    }
    if (!CustomizeTabs::isCustomizable(device->functionType())) {
        return;
    }
    if (running) {
        followUpRead = true;
        return;
    }
    reloadTabs(device->functionType());
    readFromDevice(device);
}

void CustomizeTabViewController::reloadTabs(const NvKit::NvDeviceFunction& functionType) {
    QStackedWidget* tabs = tabView();
    // Empties the stack, then adds back only the pages shown for this device type, in `items`
    // order.
    while (tabs->count() > 0) {
        tabs->removeWidget(tabs->widget(0));
    }
    const auto& positions = CustomizeTabs::all();
    for (std::size_t position = 0; position < items.size(); ++position) {
        if (CustomizeTabs::isShown(positions[position], functionType)) {
            tabs->addWidget(items[position]);
        }
    }
    // Example: a remembered 4 with 3 tabs left becomes 2. Tab 0 is shown now; didReadParameter
    // shows the remembered tab after the read.
    rememberedTab = std::clamp(rememberedTab, 0, std::max(0, tabs->count() - 1));
    selectTab(0);
}

void CustomizeTabViewController::readFromDevice(const NvKit::NvIDevicePtr& device) {
    running = true;
    dropRecord();
    if (overlay == nullptr) {
        // Made once, on the first read, and reused for every later one.
        overlay = new NvKit::NvLoadingProgressView;
    }
    overlay->show(coveredView ? coveredView.data() : this);

    // Devices with pictures read the image first; the parameter read is chained after it and
    // flattened with unwrap.
    QFuture<std::shared_ptr<Parameter>> read =
        CustomizeTabs::withPictures(device->functionType())
            ? guard.then(device->readImage(), [device] { return device->readParas(); }).unwrap()
            : device->readParas();
    const QFuture<void> stored = guard.then(read, [this, device](std::shared_ptr<Parameter> parameter) {
        if (!parameter) {
            // A null result is turned into an error, so it takes the failure path below.
            throw NvError(NvKit::DeviceCommuniteError::readParameterFailed);
        }
        record = std::move(parameter);
        recordDevice = device;
        didReadParameter();
        dismissLoadingView();
        finishRun();
    });
    // Success and failure both dismiss the overlay and end in finishRun, which clears `running`
    // and starts any queued read.
    NvKit::onAnyFailure(guard, stored, [this](const NvKit::PageFailure& failure) {
        dismissLoadingView();
        showReadError(failure);
        finishRun();
    });
}

void CustomizeTabViewController::didReadParameter() {
    reloadDisplayTables();
    for (QWidget* item : items) {
        if (auto* editor = dynamic_cast<NvKit::ParametersViewControllerDelegate*>(item)) {
            editor->setParameter(record);
        }
    }
    // Through another tab and back, so the remembered tab shows again with the new values.
    const int count = numberOfTabs();
    if (count == 0) {
        return;
    }
    const int remembered = std::clamp(rememberedTab, 0, count - 1);
    // Example: remembered 2 of 4 tabs shows 3, then 2. Remembered 3 of 4 shows 0, then 3. With one
    // tab, tab 0 is shown twice.
    selectTab(remembered < count - 1 ? remembered + 1 : 0);
    selectTab(remembered);
}

void CustomizeTabViewController::reloadDisplayTables() {
    for (QWidget* item : items) {
        if (auto* display = qobject_cast<DisplayViewController*>(item)) {
            display->mainTableView()->reloadData();
        }
    }
}

void CustomizeTabViewController::showReadError(const NvKit::PageFailure& failure) {
    debugLine(QStringLiteral("Read from device failed: ") + failure.text());
    Plinthkit::showAlert(this, warning, QStringLiteral("Read failed"));
}

void CustomizeTabViewController::writeToDevice() {
    // A write asked for during a run is not kept; only a read follows once the run ends.
    if (running) {
        followUpRead = true;
        return;
    }
    if (DownloadGate::isDownloading()) {
        // During a download nothing is written; a read is queued to run when the download ends.
        updateForCurrentDevice();
        return;
    }
    const NvKit::NvIDevicePtr device = NvDeviceList::currentDevice();
    // A write needs a record read from the device that is current now.
    if (!record || !device || device != recordDevice) {
        Plinthkit::showAlert(this, warning, QStringLiteral("No device connected"));
        return;
    }
    auto* progressController = NvKit::StoryboardUtils::instantiate<ProgressViewController>(
        NvKit::StoryboardName::progressViewController, this);
    if (progressController == nullptr) {
        return; // the program is stopping
    }
    progressController->setShowProgress(false);
    // Without a visible window the sheet is deleted and nothing is written.
    if (window() == nullptr || !window()->isVisible()) {
        delete progressController;
        return;
    }
    sheet = progressController;
    progressController->open();
    write(record, device, progressController);
}

void CustomizeTabViewController::write(std::shared_ptr<Parameter> parameter,
                                       const NvKit::NvIDevicePtr& device,
                                       ProgressViewController* progressController) {
    running = true;
    sheet = progressController;
    // The worker reads what it writes while the editors live on the main thread: it takes the record as it
    // is now, which is all the user can have changed, the sheet covering the window until the write ends.
    const auto written = std::make_shared<const Parameter>(*parameter);
    const QFuture<void> whole =
        CustomizeTabs::withPictures(device->functionType())
            ? guard.then(device->writeImage(), [device, written] { return device->writeParas(written); })
                  .unwrap()
            : device->writeParas(written);
    // The sheet is closed before finishRun, so a queued read starts with no sheet left open.
    const QFuture<void> done = guard.then(whole, [this] {
        dismissProgress();
        finishRun();
    });
    NvKit::onAnyFailure(guard, done, [this](const NvKit::PageFailure& failure) {
        debugLine(QStringLiteral("Write to device failed: ") + failure.text());
        dismissProgress();
        Plinthkit::showAlert(this, warning, QStringLiteral("Sorry, Write failed!"));
        finishRun();
    });
}

void CustomizeTabViewController::selectTab(int index) {
    // An index out of range is ignored. tabSelected is emitted even when the tab was already
    // shown.
    if (index < 0 || index >= numberOfTabs()) {
        return;
    }
    tabView()->setCurrentIndex(index);
    emit tabSelected(index);
}

void CustomizeTabViewController::dismissLoadingView() {
    if (overlay != nullptr) {
        overlay->dismiss();
    }
}

void CustomizeTabViewController::dismissProgress() {
    if (sheet) {
        // The sheet is filled to 100, closed and deleted later. Clearing `sheet` makes a second
        // call do nothing.
        sheet->setProgress(100);
        sheet->accept();
        sheet->deleteLater();
        sheet = nullptr;
    }
}

void CustomizeTabViewController::finishRun() {
    // A second call does nothing. The queued read goes through updateForCurrentDevice, so it also
    // waits for a running download.
    if (!running) {
        return;
    }
    running = false;
    if (followUpRead) {
        followUpRead = false;
        updateForCurrentDevice();
    }
}

void CustomizeTabViewController::dropRecord() {
    record.reset();
    recordDevice.reset();
}

} // namespace Nolvane
