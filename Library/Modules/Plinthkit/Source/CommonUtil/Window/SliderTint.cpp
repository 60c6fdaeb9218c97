#include "Plinthkit/Source/CommonUtil/Window/SliderTint.h"

#include <QAbstractSlider>
#include <QPainter>

namespace Plinthkit {

SliderTint::SliderTint(const QColor& color, QObject* parent)
    : QGraphicsEffect(parent)
    , tint(color.red(), color.green(), color.blue()) {}

void SliderTint::draw(QPainter* painter) {
    QPoint offset;
    QPixmap pixmap =
        sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (pixmap.isNull()) {
        return;
    }
    {
        // Source-in keeps the destination's alpha and puts the colour under it: with premultiplied pixels
        // that is (c * alpha) per channel, the constant colour at the pixel's own coverage.
        QPainter tintPainter(&pixmap);
        tintPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tintPainter.fillRect(pixmap.rect(), tint);
    }
    const QTransform saved = painter->worldTransform();
    painter->setWorldTransform(QTransform());
    painter->drawPixmap(offset, pixmap);
    painter->setWorldTransform(saved);
}

void setCustomColor(QAbstractSlider* slider, const QColor& color) {
    if (slider == nullptr) {
        return;
    }
    slider->setGraphicsEffect(new SliderTint(color));
}

} // namespace Plinthkit
