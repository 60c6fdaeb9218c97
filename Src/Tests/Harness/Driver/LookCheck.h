#pragma once

// What a user would notice in a window's layout, found from the widgets themselves:
//   - a text cut off: a label, button or check box given less room than its text needs (a wrapping label:
//     less height than its lines need at its width), a field narrower than the value in it;
//   - widgets that overlap: two shown widgets of one layout whose rectangles intersect;
//   - a widget that reaches out of its parent, so that the parent clips it.
// The content of scroll areas is left out of the last check (it is larger than its view by design), but
// for content larger than its view where the area does not scroll that way (a table that never scrolls
// across, cut at its right edge).

#include <QStringList>

class QWidget;

namespace NolvaneDriver {

QStringList layoutFaults(QWidget* window);

} // namespace NolvaneDriver
