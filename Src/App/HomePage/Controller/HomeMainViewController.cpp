/*
 * Builds the main window's content from its form, colours the header texts for the bar's shade,
 * sets the starting split sizes and keeps the current-device label up to date. The accessors hand
 * out the form's child controllers to whatever code wires the window together.
 */
#include "App/HomePage/Controller/HomeMainViewController.h"

#include "App/Common/Model/CurrentDeviceObserver.h"
#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "ui_HomeMainViewController.h"

namespace Nolvane {

HomeMainViewController::HomeMainViewController(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::HomeMainViewController>()) {
    ui->setupUi(this);
    // Texts stay readable on whatever colour the installation gives the bar.
    const QColor text = ui->headerToolBar->isDark() ? QColor(Qt::white) : QColor(0x1A, 0x1A, 0x1A);
    for (QLabel* label : {ui->programLabel, ui->deviceCaptionLabel, ui->currentDeviceLabel}) {
        QPalette colors = label->palette();
        colors.setColor(QPalette::WindowText, text);
        label->setPalette(colors);
    }
    // The second pane takes any extra width; it starts at 790 beside 210 for the first.
    ui->mainSplitView->setStretchFactor(1, 1);
    ui->mainSplitView->setSizes({210, 790});
    // The pane above the log takes any extra height; it starts at 460 over 150.
    ui->functionSplitView->setStretchFactor(0, 1);
    ui->functionSplitView->setSizes({460, 150});

    // Observed before it is read: a change posted in between would otherwise reach nobody.
    observeCurrentDevice(this, [this](bool connected) { updateCurrentDeviceLabel(connected); });
    // The first state is read from the registry; later ones come through the observer.
    updateCurrentDeviceLabel(NvKit::NvDeviceList::hadDevice());
}

HomeMainViewController::~HomeMainViewController() = default;

void HomeMainViewController::updateCurrentDeviceLabel(bool connected) {
    if (!connected) {
        // A disconnected device ends here without touching the registry.
        ui->currentDeviceLabel->setText(QStringLiteral(" Unknow "));
        return;
    }
    const NvKit::NvIDevicePtr device = NvKit::NvDeviceList::currentDevice();
    // Connected but with no current device in the registry, the label reads " -- ".
    const QString name = device ? device->modelName() : QStringLiteral(" -- ");
    // One blank on each side of the name keeps it off the label's edges.
    ui->currentDeviceLabel->setText(QLatin1Char(' ') + name + QLatin1Char(' '));
}

MainHeaderBar* HomeMainViewController::headerToolBar() const {
    return ui->headerToolBar;
}

QLabel* HomeMainViewController::currentDeviceLabel() const {
    return ui->currentDeviceLabel;
}

HomeMainMenuController* HomeMainViewController::menuController() const {
    return ui->menuController;
}

HomeMainContentController* HomeMainViewController::contentController() const {
    return ui->contentController;
}

LogViewController* HomeMainViewController::logController() const {
    return ui->logController;
}

} // namespace Nolvane
