#include "App/Common/View/GridTableView.h"

#include <QWheelEvent>

namespace Nolvane {

GridTableView::GridTableView(QWidget* parent)
    : TableView(parent) {}

void GridTableView::drawGrid(QPainter&, const QRect&) {}

void GridTableView::wheelEvent(QWheelEvent* event) {
    event->accept();
}

} // namespace Nolvane
