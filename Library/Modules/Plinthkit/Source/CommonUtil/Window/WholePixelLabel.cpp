#include "Plinthkit/Source/CommonUtil/Window/WholePixelLabel.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace Plinthkit {

void WholePixelLabel::paintEvent(QPaintEvent* event) {
    const QPixmap shown = pixmap();
    if (shown.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const qreal ratio = painter.device()->devicePixelRatio();
    const QImage picture = shown.toImage();
    // The most screen pixels per picture pixel that fit the area.
    const double fits =
        std::min(area.width() * ratio / picture.width(), area.height() * ratio / picture.height());
    const int scale = std::max(1, static_cast<int>(fits));
    QImage large = picture.scaled(picture.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // One pixel of the enlarged picture is one pixel of the screen.
    large.setDevicePixelRatio(ratio);
    const QSize points(static_cast<int>(large.width() / ratio), static_cast<int>(large.height() / ratio));
    const QRect placed = QStyle::alignedRect(layoutDirection(), alignment(), points, area);
    // From the first whole screen pixel of its place, so that no screen pixel shows two picture pixels.
    const QPointF origin(std::ceil(placed.left() * ratio) / ratio, std::ceil(placed.top() * ratio) / ratio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // A picture larger than the area shows what fits, inside the frame.
    painter.setClipRect(area);
    painter.drawImage(origin, large);
}

} // namespace Plinthkit
