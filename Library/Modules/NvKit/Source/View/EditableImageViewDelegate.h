#pragma once

#include <QPointF>

namespace NvKit {

// Told where the pointer is over the picture editor's grid.
class EditableImageViewDelegate {
public:
    virtual ~EditableImageViewDelegate() = default;

    // `point` in the view's coordinates (origin at the top-left corner, y downward); `imagePoint` the
    // same position in cells, each coordinate divided by the pitch and not rounded.
    virtual void editableImageViewMouseMoved(QPointF point, QPointF imagePoint) = 0;
};

} // namespace NvKit
