#include "NvKit/Source/View/NvLabelToolButton.h"

#include "Plinthkit/Source/CommonUtil/Window/FocusRing.h"
#include "Plinthkit/Source/CommonUtil/Window/ViewLayer.h"

#include <QPainter>

namespace NvKit {

NvLabelToolButton::NvLabelToolButton(QWidget* parent)
    : QPushButton(parent) {
    commentInit();
}

void NvLabelToolButton::commentInit() {
    // No bezel of its own: the layer draws the frame.
    setFlat(true);
    auto& layer = Plinthkit::ViewLayer::ensure(this);
    layer.setBorderWidth(1.0);
    layer.setBorderColor(QColor("#707070"));
    layer.setBackgroundColor(QColor("#DDDDDD"));
    // In logical pixels, like the frame.
    QFont text = font();
    text.setPixelSize(12);
    setFont(text);
}

void NvLabelToolButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    // Inside the frame that the layer draws over the button's edge.
    Plinthkit::paintFocusRingIfShown(this, QRectF(rect()).adjusted(1, 1, -1, -1));
}

} // namespace NvKit
