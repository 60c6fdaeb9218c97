/*
 * Layouts get the preferred size as the size hint once a valid one is set, otherwise the scroll
 * area's own hint.
 */
#include "NvKit/Source/View/NvScrollView.h"

namespace NvKit {

NvScrollView::NvScrollView(QWidget* parent)
    : QScrollArea(parent) {}

void NvScrollView::setPreferredSize(QSize size) {
    preferred = size;
    updateGeometry();
}

QSize NvScrollView::sizeHint() const {
    return preferred.isValid() ? preferred : QScrollArea::sizeHint();
}

} // namespace NvKit
