#include "App/Common/View/KeyValueInfoCellView.h"

#include "ui_KeyValueInfoCellView.h"

namespace Nolvane {

KeyValueInfoCellView::KeyValueInfoCellView(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::KeyValueInfoCellView>()) {
    ui->setupUi(this);
}

KeyValueInfoCellView::~KeyValueInfoCellView() = default;

void KeyValueInfoCellView::config(const QString& title, const QString& value) {
    ui->titleLabel->setText(title);
    ui->valueLabel->setText(value);
}

QLabel* KeyValueInfoCellView::titleLabel() const {
    return ui->titleLabel;
}

QLabel* KeyValueInfoCellView::valueLabel() const {
    return ui->valueLabel;
}

} // namespace Nolvane
