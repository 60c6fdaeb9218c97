#pragma once

// Tints a slider in one colour: every drawn pixel of it takes the colour's red, green and blue and keeps
// its own alpha, so the slider keeps its shape and shading of coverage but not its colours. This is a
// colour polynomial per channel whose coefficients are (channel, 0, 0, 0): a constant.

#include <QColor>
#include <QGraphicsEffect>

class QAbstractSlider;

namespace Plinthkit {

class SliderTint : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit SliderTint(const QColor& color, QObject* parent = nullptr);

    QColor color() const { return tint; }

protected:
    void draw(QPainter* painter) override;

private:
    QColor tint;
};

// Makes a tint of `color` (its alpha is not used) the slider's only effect, replacing any other.
void setCustomColor(QAbstractSlider* slider, const QColor& color);

} // namespace Plinthkit
