#pragma once

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace NolvaneTest {

// Sends one mouse event to `widget` at a point of its own (fractions kept), as the window system would.
inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace NolvaneTest
