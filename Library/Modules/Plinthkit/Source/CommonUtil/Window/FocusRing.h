#pragma once

// How a widget that draws its own look shows the keyboard focus: a ring of two pixels just inside the
// given rectangle. The platform's styles draw such a ring only once the focus has been moved by the
// keyboard in that window, so that a click does not leave one behind; showsFocusRing tells the same.

#include <QColor>

class QPainter;
class QRectF;
class QWidget;

namespace Plinthkit {

bool showsFocusRing(const QWidget* widget);
// In `color`; by default the highlight colour of the widget's palette.
void paintFocusRing(QPainter& painter, const QWidget* widget, const QRectF& rect, QColor color = {});
// From a widget's own paint event: paints the ring on it when it shows one.
void paintFocusRingIfShown(QWidget* widget, const QRectF& rect, QColor color = {});

} // namespace Plinthkit
