#pragma once

// A label that shows its pixmap pixel for pixel: each pixel becomes a square of whole screen pixels, as
// many as fit the label on its screen (at least one), never smoothed into its neighbours. A picture whose
// pixels are what a device shows looks on a scaled screen as it does at scale 1, only larger. A label
// without a pixmap is a plain label.

#include <QLabel>

namespace Plinthkit {

// No signals or properties of its own: to the meta-object system it is the label it draws.
class WholePixelLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Plinthkit
