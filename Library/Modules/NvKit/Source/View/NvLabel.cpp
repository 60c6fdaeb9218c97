/*
 * Sets the label up to show its text with no frame, fill or text selection.
 */
#include "NvKit/Source/View/NvLabel.h"

namespace NvKit {

NvLabel::NvLabel(QWidget* parent)
    : QLabel(parent) {
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

} // namespace NvKit
