/*
 * Gives any widget a background, a border and rounded corners through a ViewLayer child object.
 * That object filters the widget's paint events, so the background is drawn under the widget's own
 * painting and the border over it. The setters store a value and schedule a repaint. The free
 * getters read a layer without creating one, while the free setters create it first.
 */
#include "Plinthkit/Source/CommonUtil/Window/ViewLayer.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace Plinthkit {

ViewLayer::ViewLayer(QWidget* view)
    : QObject(view) {
    setObjectName(QStringLiteral("Plinthkit.ViewLayer"));
    view->installEventFilter(this);
}

ViewLayer* ViewLayer::of(const QWidget* view) {
    // Direct children only: a descendant widget's layer is that widget's child, and a deeper
    // search could return it.
    return view != nullptr ? view->findChild<ViewLayer*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

ViewLayer& ViewLayer::ensure(QWidget* view) {
    // Reusing the existing layer keeps the view from getting a second layer that would paint as
    // well.
    if (ViewLayer* layer = of(view)) {
        return *layer;
    }
    return *new ViewLayer(view);
}

void ViewLayer::setBackgroundColor(std::optional<QColor> color) {
    background = color;
    changed();
}

void ViewLayer::setBorderColor(std::optional<QColor> color) {
    border = color;
    changed();
}

void ViewLayer::setBorderWidth(qreal borderWidth) {
    width = borderWidth;
    changed();
}

void ViewLayer::setCornerRadius(qreal cornerRadius) {
    radius = cornerRadius;
    changed();
}

void ViewLayer::changed() {
    if (auto* view = qobject_cast<QWidget*>(parent())) {
        view->update();
    }
}

bool ViewLayer::eventFilter(QObject* watched, QEvent* event) {
    auto* view = qobject_cast<QWidget*>(watched);
    // Only the paint events of its own view are handled; every other event passes on.
    if (event->type() != QEvent::Paint || view == nullptr || watched != parent()) {
        return false;
    }
    // The widget's own drawing goes between the two, as a layer draws its background under the content
    // and its border over it. Handing the event to the widget directly skips the filters, this one too.
    paintBackground(view);
    static_cast<QObject*>(view)->event(event);
    paintBorder(view);
    // Handled, so Qt does not paint the widget a second time.
    return true;
}

void ViewLayer::paintBackground(QWidget* view) const {
    if (!background || !background->isValid()) {
        return;
    }
    QPainter painter(view);
    // Antialiased only when the corners are rounded, so a square background keeps sharp edges.
    painter.setRenderHint(QPainter::Antialiasing, radius > 0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(*background);
    painter.drawRoundedRect(QRectF(view->rect()), radius, radius);
}

void ViewLayer::paintBorder(QWidget* view) const {
    // A border needs a valid colour and a positive width.
    if (!border || !border->isValid() || width <= 0) {
        return;
    }
    QPainter painter(view);
    painter.setRenderHint(QPainter::Antialiasing, radius > 0);
    painter.setPen(QPen(*border, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // The border lies inside the bounds: its centre line is half its width in.
    const qreal inset = width / 2;
    const QRectF frame = QRectF(view->rect()).adjusted(inset, inset, -inset, -inset);
    // For a 100×40 widget with width 4 and radius 10, the inset is 2, the frame is (2,2,96,36) and
    // its radius is 8, so the stroke's outer edge follows radius 10 at the bounds. A radius below
    // the inset gives square corners.
    painter.drawRoundedRect(frame, std::max<qreal>(radius - inset, 0), std::max<qreal>(radius - inset, 0));
}

std::optional<QColor> backgroundColor(const QWidget* view) {
    const ViewLayer* layer = ViewLayer::of(view);
    // A view without a layer gets none, and no layer is made.
    return layer != nullptr ? layer->backgroundColor() : std::nullopt;
}

void setBackgroundColor(QWidget* view, std::optional<QColor> color) {
    // A null view is ignored.
    if (view != nullptr) {
        ViewLayer::ensure(view).setBackgroundColor(color);
    }
}

std::optional<QColor> borderColor(const QWidget* view) {
    const ViewLayer* layer = ViewLayer::of(view);
    return layer != nullptr ? layer->borderColor() : std::nullopt;
}

void setBorderColor(QWidget* view, std::optional<QColor> color) {
    if (view != nullptr) {
        ViewLayer::ensure(view).setBorderColor(color);
    }
}

qreal borderWidth(const QWidget* view) {
    const ViewLayer* layer = ViewLayer::of(view);
    return layer != nullptr ? layer->borderWidth() : 0;
}

void setBorderWidth(QWidget* view, qreal width) {
    if (view != nullptr) {
        ViewLayer::ensure(view).setBorderWidth(width);
    }
}

} // namespace Plinthkit
