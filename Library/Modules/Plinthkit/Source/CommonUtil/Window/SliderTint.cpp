#include "Plinthkit/Source/CommonUtil/Window/SliderTint.h"

#include "Plinthkit/Source/CommonUtil/Window/FocusRing.h"

#include <QAbstractSlider>
#include <QPainter>

namespace Plinthkit {

SliderTint::SliderTint(const QColor& color, QObject* parent, QAbstractSlider* slider)
    : QGraphicsEffect(parent)
    , tint(color.red(), color.green(), color.blue())
    , tinted(slider) {}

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
    if (tinted != nullptr && showsFocusRing(tinted)) {
        paintFocusRing(*painter, tinted, QRectF(tinted->rect()));
    }
}

void setCustomColor(QAbstractSlider* slider, const QColor& color) {
    if (slider == nullptr) {
        return;
    }
    slider->setGraphicsEffect(new SliderTint(color, nullptr, slider));
}

} // namespace Plinthkit
