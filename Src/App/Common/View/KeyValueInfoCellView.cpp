/*
 * A two-label cell built from its Designer form. make asks a table for a widget from its
 * registered nib, keeps it only if it is this class, and fills it from a row's first two strings.
 */
#include "App/Common/View/KeyValueInfoCellView.h"

#include "App/Common/View/TableView.h"
#include "ui_KeyValueInfoCellView.h"

#include <QStringList>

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

KeyValueInfoCellView* KeyValueInfoCellView::make(const TableView* table, const QString& identifier,
                                                 const QStringList& row) {
    // makeView gives null for an unregistered identifier. qobject_cast of null is null, and
    // deleting null does nothing, so that case also returns null.
    QWidget* made = table->makeView(identifier);
    auto* cell = qobject_cast<KeyValueInfoCellView*>(made);
    if (cell == nullptr) {
        delete made;
        return nullptr;
    }
    // QStringList::value gives an empty string past the end: a one-item row shows an empty value,
    // and an empty row shows two empty labels.
    cell->config(row.value(0), row.value(1));
    return cell;
}

QLabel* KeyValueInfoCellView::titleLabel() const {
    return ui->titleLabel;
}

QLabel* KeyValueInfoCellView::valueLabel() const {
    return ui->valueLabel;
}

} // namespace Nolvane
