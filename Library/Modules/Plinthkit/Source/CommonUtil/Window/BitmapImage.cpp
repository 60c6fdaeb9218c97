/*
 * Draws a picture into a new transparent sRGB bitmap as large as the picture is in
 * device-independent units, scaling it smoothly to fill that bitmap.
 */
#include "Plinthkit/Source/CommonUtil/Window/BitmapImage.h"

#include <QColorSpace>
#include <QPainter>

namespace Plinthkit {

QImage bitmapImage(const QImage& picture) {
    if (picture.isNull()) {
        return {};
    }
    const QSizeF points = picture.deviceIndependentSize();
    // At device pixel ratio 2, a 201x100-pixel picture gives a 100x50 bitmap.
    const QSize size(static_cast<int>(points.width()), static_cast<int>(points.height()));
    if (size.isEmpty()) {
        return {};
    }
    QImage bitmap(size, QImage::Format_ARGB32_Premultiplied);
    bitmap.setColorSpace(QColorSpace::SRgb);
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), picture);
    return bitmap;
}

} // namespace Plinthkit
