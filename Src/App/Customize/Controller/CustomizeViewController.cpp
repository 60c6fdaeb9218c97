/*
 * Builds the customisation page's top half, then connects it: tab selections move the segment bar,
 * bar clicks and the two buttons become notifications, and each change of the current device
 * relabels the bar. The bar starts with fixed labels and takes the labels of the tabs a device
 * gets only when that device can be customised. Focus handling in endEditing runs before every
 * post, so a field being typed in loses the focus before the tabs act.
 */
#include "App/Customize/Controller/CustomizeViewController.h"

#include "App/Common/Model/CurrentDeviceObserver.h"
#include "App/Config/AppConfigUtils.h"
#include "App/Customize/Controller/CustomizeTabViewController.h"
#include "App/Customize/Model/CustomizeNotificationNames.h"
#include "App/Customize/Model/CustomizeTab.h"
#include "App/Customize/View/SegmentedControl.h"
#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"
#include "Plinthkit/Source/CommonUtil/Window/Alert.h"
#include "ui_CustomizeViewController.h"

#include <QMouseEvent>

namespace Nolvane {

using NvKit::NvDeviceList;

CustomizeViewController::CustomizeViewController(QWidget* parent)
    : BaseContentViewController(parent)
    , ui(std::make_unique<Ui::CustomizeViewController>()) {
    ui->setupUi(this);
    setupMenuSegmentControl();
    CustomizeTabViewController* tabs = tabViewController();
    // The busy overlay covers the whole page, bar and buttons included, so nothing can be clicked
    // during a read or a write.
    tabs->setCoveredView(this);
    // Selections the tabs make themselves, such as the one after a read, reach the bar through
    // this signal alone.
    connect(tabs, &CustomizeTabViewController::tabSelected, menuSegmentControl(),
            &SegmentedControl::setSelectedSegment);
    connect(menuSegmentControl(), &SegmentedControl::segmentClicked, this,
            &CustomizeViewController::segmentChangeHandle);
    connect(ui->readButton, &QPushButton::clicked, this, &CustomizeViewController::raedFromDeviceHandle);
    connect(ui->writeButton, &QPushButton::clicked, this, &CustomizeViewController::writeToDeviceHandle);

    // The observer is set up before the first refresh, so a change of the current device from here
    // on relabels the bar.
    addObservers();
    // Replaces the default labels at once when a device that can be customised is already current.
    refreshSegments();
    // The tabs chose theirs before the bar was there to follow.
    menuSegmentControl()->setSelectedSegment(tabs->selectedTab());
}

CustomizeViewController::~CustomizeViewController() = default;

SegmentedControl* CustomizeViewController::menuSegmentControl() const {
    return ui->menuSegmentControl;
}

CustomizeTabViewController* CustomizeViewController::tabViewController() const {
    return ui->tabViewController;
}

QPushButton* CustomizeViewController::readButton() const {
    return ui->readButton;
}

QPushButton* CustomizeViewController::writeButton() const {
    return ui->writeButton;
}

void CustomizeViewController::setupMenuSegmentControl() {
    // There is no "Voltage Lines" segment before a device is handled.
    QStringList labels{QStringLiteral("Parameters"), QStringLiteral("Temperature Lines"),
                       QStringLiteral("Power Lines")};
    if (AppConfigUtils::isFunctionEnabled(AppFunctionConfigName::display)) {
        // Prepending keeps "Display" at position 0, the Display tab's place in CustomizeTab order.
        labels.prepend(QStringLiteral("Display"));
    }
    menuSegmentControl()->setLabels(labels);
}

void CustomizeViewController::updateSegments(const NvKit::NvDeviceFunction& functionType) {
    QStringList labels;
    // shownTabs keeps position order, so segment i names the i-th tab the tab view shows.
    for (CustomizeTab tab : CustomizeTabs::shownTabs(functionType)) {
        labels << CustomizeTabs::label(tab);
    }
    menuSegmentControl()->setLabels(labels);
    menuSegmentControl()->setSelectedSegment(0);
}

void CustomizeViewController::refreshSegments() {
    const NvKit::NvIDevicePtr device = NvDeviceList::currentDevice();
    // A device that cannot be customised, or no device, leaves the bar with the labels it already
    // had.
    if (device && CustomizeTabs::isCustomizable(device->functionType())) {
        updateSegments(device->functionType());
    }
}

void CustomizeViewController::addObservers() {
    // The flag passed by the observer is ignored: every change refreshes the same way.
    observeCurrentDevice(this, [this](bool) { refreshSegments(); });
}

void CustomizeViewController::segmentChangeHandle() {
    endEditing(menuSegmentControl());
    Plinthkit::NotificationCenter::defaultCenter().post(
        CustomizeNotificationNames::customizeMenuChangeNotificationName,
        {{QStringLiteral("index"), menuSegmentControl()->selectedSegment()}});
}

void CustomizeViewController::raedFromDeviceHandle() {
    endEditing(ui->readButton);
    postIfDeviceConnected(CustomizeNotificationNames::customizeReadFromDeviceNotificationName);
}

void CustomizeViewController::writeToDeviceHandle() {
    endEditing(ui->writeButton);
    postIfDeviceConnected(CustomizeNotificationNames::customizeWriteFromDeviceNotificationName);
}

void CustomizeViewController::postIfDeviceConnected(const QString& name) {
    // Only hadDevice() decides whether a post goes out; the tab controller still checks the
    // record's device for a write.
    if (NvDeviceList::hadDevice()) {
        Plinthkit::NotificationCenter::defaultCenter().post(name);
    } else {
        Plinthkit::showAlert(this, QStringLiteral("Warning"), QStringLiteral("No device connected"));
    }
}

void CustomizeViewController::mousePressEvent(QMouseEvent* event) {
    // Passing no control means whichever widget has the focus lets go of it.
    endEditing(nullptr);
    BaseContentViewController::mousePressEvent(event);
}

void CustomizeViewController::endEditing(QWidget* control) {
    // The control that the user works with keeps the focus (a keyboard user goes on from there); only a
    // field that was being typed in lets go of it.
    QWidget* focused = window()->focusWidget();
    if (focused != nullptr && focused != control) {
        focused->clearFocus();
    }
}

} // namespace Nolvane
