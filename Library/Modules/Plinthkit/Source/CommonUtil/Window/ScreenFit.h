#pragma once

// Where a window opens: a window wants a size (the one its layout was drawn at, or its layout's size hint),
// and gets that size no larger than the part of its screen that windows may take (the screen of its parent
// window when it has one; without a panel or a dock that is the whole screen), so that its buttons are
// never off the screen of a small or scaled display. Its minimum size stays its layout's own; a window
// whose layout cannot shrink that far scrolls inside instead.
//
//     Plinthkit::fitToScreen(help, QSize(900, 640));   // sized, and placed over the main window
//     resize(Plinthkit::sizeOnScreen(this, sizeHint())); // a dialog, which Qt itself places over its parent

#include <QSize>

class QScreen;
class QWidget;

namespace Plinthkit {

// The screen the window opens on.
QScreen* screenFor(const QWidget* window);
// `wanted`, bounded by the available area of the window's screen, less the frame round the window where
// the window system has told it (a window made but not yet shown may know it already).
QSize sizeOnScreen(const QWidget* window, QSize wanted);
// Resizes the window to sizeOnScreen(wanted) and places it wholly inside the available area: centred over
// its parent window, or where it is when it lies inside already, or in the middle of the area.
void fitToScreen(QWidget* window, QSize wanted);

} // namespace Plinthkit
