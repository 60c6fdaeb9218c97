/*
 * Paints a two-pixel focus ring on a widget that draws itself, but only while the widget has focus
 * and its window has seen the focus moved by the keyboard.
 */
#include "Plinthkit/Source/CommonUtil/Window/FocusRing.h"

#include <QPainter>
#include <QWidget>

namespace Plinthkit {

bool showsFocusRing(const QWidget* widget) {
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QPainter& painter, const QWidget* widget, const QRectF& rect, QColor color) {
    constexpr qreal width = 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(color.isValid() ? color : widget->palette().color(QPalette::Highlight), width));
    painter.setBrush(Qt::NoBrush);
    // Insetting by half the pen width keeps the whole stroke inside rect: for a 100x20 rect the
    // line runs from 1,1 to 99,19 and covers 0 to 100.
    painter.drawRect(rect.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    painter.restore();
}

void paintFocusRingIfShown(QWidget* widget, const QRectF& rect, QColor color) {
    if (showsFocusRing(widget)) {
        QPainter painter(widget);
        paintFocusRing(painter, widget, rect, color);
    }
}

} // namespace Plinthkit
