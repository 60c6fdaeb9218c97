/*
 * Fills one row of the Display tab from a DisplayItem and passes its two button clicks to the
 * delegate along with the row number. config must run before the buttons do anything: until it
 * sets the row, clicks are dropped, as they also are while no delegate is set. The widget can be
 * filled again for another item, since config overwrites the title, the picture, the picture
 * area's size and the row each time.
 */
#include "App/Customize/View/DisplayTableCellView.h"

#include "App/Customize/View/DisplayTableCellViewDelegate.h"
#include "NvKit/Source/Model/Customize/DisplayItem.h"
#include "ui_DisplayTableCellView.h"

#include <QPixmap>

namespace Nolvane {

namespace {

// The frame drawn around the picture, one pixel on each side.
constexpr int frame = 1;

} // namespace

DisplayTableCellView::DisplayTableCellView(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::DisplayTableCellView>()) {
    ui->setupUi(this);
    connect(ui->editButton, &QPushButton::clicked, this, &DisplayTableCellView::editButtonClick);
    connect(ui->defaultButton, &QPushButton::clicked, this, &DisplayTableCellView::defaultButtonClick);
}

DisplayTableCellView::~DisplayTableCellView() = default;

void DisplayTableCellView::config(const NvKit::DisplayItem& item, int index, QSize displaySize) {
    // "%02d." pads the slot number to two digits: slot 3 named "Boot" reads "03.Boot", while a
    // number of 100 or more keeps all its digits.
    ui->titleLabel->setText(QString::asprintf("%02d.", item.index) + item.name);
    const std::shared_ptr<NvKit::NvCvImage> picture = item.cvImage();
    if (picture) {
        ui->displayImageView->setPixmap(QPixmap::fromImage(picture->image()));
    } else {
        // Clearing removes any picture left from an item shown before, so a slot without a picture
        // shows an empty area.
        ui->displayImageView->clear();
    }
    // One frame pixel on each side: a 128x32 display gives a fixed 130x34 area that the layout
    // cannot stretch.
    ui->displayImageView->setFixedSize(displaySize + QSize(2 * frame, 2 * frame));
    row = index;
}

QLabel* DisplayTableCellView::titleLabel() const {
    return ui->titleLabel;
}

QLabel* DisplayTableCellView::displayImageView() const {
    return ui->displayImageView;
}

QPushButton* DisplayTableCellView::editButton() const {
    return ui->editButton;
}

QPushButton* DisplayTableCellView::defaultButton() const {
    return ui->defaultButton;
}

void DisplayTableCellView::editButtonClick() {
    // A click before config or without a delegate does nothing.
    if (row && observer != nullptr) {
        observer->editImage(*row);
    }
}

void DisplayTableCellView::defaultButtonClick() {
    if (row && observer != nullptr) {
        observer->resetImageToDefault(*row);
    }
}

} // namespace Nolvane
