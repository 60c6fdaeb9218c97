#pragma once

// Tints a slider in one colour: every drawn pixel of it takes the colour's red, green and blue and keeps
// its own alpha, so the slider keeps its shape and shading of coverage but not its colours. This is a
// colour polynomial per channel whose coefficients are (channel, 0, 0, 0): a constant. The style's focus
// frame would take the colour too and vanish into the slider, so a slider with the keyboard focus gets the
// focus ring (FocusRing.h) over its tint.

#include <QColor>
#include <QGraphicsEffect>
#include <QPointer>

class QAbstractSlider;

namespace Plinthkit {

class SliderTint : public QGraphicsEffect {
    Q_OBJECT
public:
    // `slider`: the slider tinted, whose focus shows over the tint; none: nothing over it.
    explicit SliderTint(const QColor& color, QObject* parent = nullptr, QAbstractSlider* slider = nullptr);

    QColor color() const { return tint; }

protected:
    void draw(QPainter* painter) override;

private:
    QColor tint;
    QPointer<QAbstractSlider> tinted;
};

// Makes a tint of `color` (its alpha is not used) the slider's only effect, replacing any other.
void setCustomColor(QAbstractSlider* slider, const QColor& color);

} // namespace Plinthkit
