#pragma once

// Where a window opens: a window wants a size (the one its layout was drawn at, or its layout's size hint),
// and gets that size no larger than the part of its screen that windows may take (the screen of its parent
// window when it has one; without a panel or a dock that is the whole screen), so that its buttons are
// never off the screen of a small or scaled display. Its minimum size stays its layout's own; a window
// whose layout cannot shrink that far scrolls inside instead.
//
// What has to fit is the window with the frame and title bar that the window manager puts round it, and a
// window manager tells that frame only once the window is on the screen. So a fitted window stays fitted:
// when the window system reports its frame (on its first show) or a new one, and whenever the window moves
// to another screen, it is fitted again, frame and all, within that screen's area for windows. It is moved
// only when its frame does not lie there already, and then as little as it takes.
//
//     Plinthkit::fitToScreen(help, QSize(900, 640));   // sized, placed over the main window, kept fitted
//     resize(Plinthkit::sizeOnScreen(this, sizeHint())); // a dialog, which Qt itself places over its parent,
//     Plinthkit::keepOnScreen(this);                     // and which stays fitted from then on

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
// its parent window, or where it is when it lies inside already, or in the middle of the area. Then keeps it
// on the screen (keepOnScreen).
void fitToScreen(QWidget* window, QSize wanted);
// From now on, for as long as the window lives: fitted again once the window system reports the frame
// round it or a changed one, and on each move to another screen. Asking again for the same window changes
// nothing. A maximised or full-screen window is left to the window manager.
void keepOnScreen(QWidget* window);

} // namespace Plinthkit
