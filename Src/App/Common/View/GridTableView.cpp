#include "App/Common/View/GridTableView.h"

#include <QWheelEvent>

namespace Nolvane {

GridTableView::GridTableView(QWidget* parent)
    : TableView(parent) {
    // Nothing in it is chosen or typed into: the keyboard passes it by.
    setFocusPolicy(Qt::NoFocus);
}

void GridTableView::drawGrid(QPainter&, const QRect&) {}

void GridTableView::wheelEvent(QWheelEvent* event) {
    event->accept();
}

} // namespace Nolvane
