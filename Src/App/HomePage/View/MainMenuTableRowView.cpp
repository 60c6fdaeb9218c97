#include "App/HomePage/View/MainMenuTableRowView.h"

#include "Plinthkit/Source/CommonUtil/Window/BezierPath.h"
#include "Plinthkit/Source/CommonUtil/Window/HexColor.h"

#include <QPainter>

namespace Nolvane {

namespace {

const std::vector<qreal> connectorDashes{0, 2};
// Where the part of a row beside the connector begins.
constexpr int besideConnector = 22;

} // namespace

MainMenuTableRowView::MainMenuTableRowView(QWidget* parent)
    : TableRowView(parent) {}

void MainMenuTableRowView::drawBackground(QPainter& painter, const QRect& rect) {
    TableRowView::drawBackground(painter, rect);
    // The whole row's bounds, not a part being repainted: the connector's ends depend on the row's middle.
    const QRectF bounds(this->rect());
    const qreal middle = bounds.center().y();
    const QColor color = Plinthkit::colorFromHex(QStringLiteral("6D6D6D"));
    const qreal top = isFirst ? middle : bounds.top();
    const qreal bottom = isLast ? middle : bounds.bottom() + 1;
    Plinthkit::BezierPath(QPointF(10, top), QPointF(10, bottom), 1, connectorDashes).stroke(painter, color);
    Plinthkit::BezierPath(QPointF(11, middle), QPointF(21, middle), 1, connectorDashes)
        .stroke(painter, color);
}

QRect MainMenuTableRowView::focusRingRect() const {
    return QRect(besideConnector, 0, width() - besideConnector, height());
}

void MainMenuTableRowView::drawSelection(QPainter& painter, const QRect& rect) {
    // Clear: the system's highlight never shows beside the connector.
    painter.fillRect(QRect(besideConnector, rect.y(), rect.width() - besideConnector, rect.height()),
                     Qt::transparent);
}

} // namespace Nolvane
