#pragma once

// Where a window lies as the X server has it, with the frame and title bar that the window manager drew
// round it: the window manager's frame window (the window itself where none frames it), in the screen's
// device pixels. The program's own idea of its frame plays no part, so a program that sizes a window without
// its frame is seen to do so.

#include <QRect>

class QWidget;

namespace NolvaneDriver {

struct WindowFrame {
    // The whole frame, on the screen.
    QRect frame;
    // The window's own area inside it.
    QRect window;
    // Whether a window manager frames the window (the frame is a window of its own).
    bool framed = false;
};

// Empty rectangles when the X server cannot be asked.
WindowFrame windowFrame(QWidget* window);
// The area of the window's screen that windows may take, in the screen's device pixels.
QRect availableArea(const QWidget* window);

} // namespace NolvaneDriver
