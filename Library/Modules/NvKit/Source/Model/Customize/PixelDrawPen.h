#pragma once

#include <QSizeF>
#include <algorithm>

namespace NvKit {

// One cell of the picture editor's grid: the painted square and the gaps after it. The pitch (a cell
// and its gap) is the painted size truncated to whole points plus the gap.
struct PixelDrawPen {
    QSizeF size{7, 7};
    int spaceX = 1;
    int spaceY = 1;

    // At least one point, so that a point can always be turned into a cell.
    int pitchX() const { return std::max(1, static_cast<int>(size.width()) + spaceX); }
    int pitchY() const { return std::max(1, static_cast<int>(size.height()) + spaceY); }
};

} // namespace NvKit
