#include "NvKit/Source/View/NvImgToolButton.h"

#include "Plinthkit/Source/CommonUtil/Window/FocusRing.h"
#include "Plinthkit/Source/CommonUtil/Window/ViewLayer.h"

#include <QEvent>
#include <QPainter>

namespace NvKit {

NvImgToolButton::NvImgToolButton(QWidget* parent)
    : QToolButton(parent) {
    commentInit();
}

void NvImgToolButton::commentInit() {
    // No bezel of its own: the layer draws the frame.
    setAutoRaise(true);
    auto& layer = Plinthkit::ViewLayer::ensure(this);
    layer.setBorderWidth(1.0);
    layer.setBorderColor(QColor("#a5a5a5"));
    layer.setCornerRadius(3.0);
    layer.setBackgroundColor(QColor("#fcfcfc"));
    // Font sizes of these looks are in logical pixels (9.5, rounded), so they keep their size next to the
    // layout's own measures whatever the screen's dots per inch.
    QFont small = font();
    small.setPixelSize(10);
    setFont(small);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void NvImgToolButton::setTitle(const QString& title) {
    QToolButton::setText(title);
    const bool imageOnly = title.isEmpty() || title == QLatin1String("Button");
    setToolButtonStyle(imageOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
}

void NvImgToolButton::changeState() {
    setIcon(isEnabled() ? normal : disabled);
}

void NvImgToolButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() != QEvent::EnabledChange) {
        return;
    }
    // The event says the state flipped, so it was the other one before.
    const bool wasEnabled = !isEnabled();
    if (wasEnabled) {
        normal = icon();
    }
    changeState();
}

void NvImgToolButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    // Inside the frame that the layer draws over the button's edge.
    Plinthkit::paintFocusRingIfShown(this, QRectF(rect()).adjusted(1, 1, -1, -1));
}

} // namespace NvKit
