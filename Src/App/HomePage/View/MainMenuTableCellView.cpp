/*
 * Shows one menu entry's title in a label, uses the title as the accessible name too, and colours
 * the label by the entry's selection.
 */
#include "App/HomePage/View/MainMenuTableCellView.h"

#include "App/HomePage/Model/MenuItem.h"
#include "Plinthkit/Source/CommonUtil/Window/HexColor.h"
#include "ui_MainMenuTableCellView.h"

namespace Nolvane {

MainMenuTableCellView::MainMenuTableCellView(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MainMenuTableCellView>()) {
    ui->setupUi(this);
}

MainMenuTableCellView::~MainMenuTableCellView() = default;

void MainMenuTableCellView::config(const MenuItem& menuItem) {
    ui->titleLabel->setText(menuItem.title);
    setAccessibleName(menuItem.title);
    QPalette colors = ui->titleLabel->palette();
    colors.setColor(QPalette::WindowText, menuItem.isSelected ? Qt::white : Qt::black);
    colors.setColor(QPalette::Window, menuItem.isSelected ? Plinthkit::colorFromHex(QStringLiteral("#0078D7"))
                                                          : QColor(Qt::transparent));
    ui->titleLabel->setPalette(colors);
    // The label fills its background only while the entry is selected. Otherwise its transparent
    // Window colour is never painted, and the parent's background shows.
    ui->titleLabel->setAutoFillBackground(menuItem.isSelected);
}

QLabel* MainMenuTableCellView::titleLabel() const {
    return ui->titleLabel;
}

} // namespace Nolvane
