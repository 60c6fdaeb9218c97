/*
 * A row widget with a margin-free horizontal layout holding at most one cell. It repaints when its
 * selection or highlight style changes, and emits clicked on a left press, which TableView maps
 * back to a row index.
 */
#include "App/Common/View/TableRowView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace Nolvane {

TableRowView::TableRowView(QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void TableRowView::setSelected(bool isSelected) {
    // Repaints only on a real change, since the table sets every row's selection each time one row
    // is chosen.
    if (selected != isSelected) {
        selected = isSelected;
        update();
    }
}

void TableRowView::setSelectionHighlightStyle(SelectionHighlightStyle style) {
    highlightStyle = style;
    update();
}

void TableRowView::setCellView(QWidget* view) {
    if (cell == view) {
        return;
    }
    if (cell != nullptr) {
        // The old cell may be the sender of the click that led here (a row that reloads itself).
        layout()->removeWidget(cell);
        cell->hide();
        // deleteLater instead of delete keeps the old cell alive until control returns to the
        // event loop. hide stops it showing in the meantime.
        cell->deleteLater();
    }
    cell = view;
    if (cell != nullptr) {
        layout()->addWidget(cell);
        cell->show();
    }
}

void TableRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawBackground(painter, rect());
    if (selected && highlightStyle != SelectionHighlightStyle::none) {
        drawSelection(painter, rect());
    }
}

void TableRowView::mousePressEvent(QMouseEvent* event) {
    // Only the left button selects. Other buttons go to QWidget's handler, which leaves the event
    // unaccepted so the parent can receive it.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit clicked();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TableRowView::drawBackground(QPainter&, const QRect&) {}

void TableRowView::drawSelection(QPainter& painter, const QRect& rect) {
    painter.fillRect(rect, palette().highlight());
}

} // namespace Nolvane
