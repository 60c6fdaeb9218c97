#include "Plinthkit/Source/CommonUtil/Window/BezierPath.h"

#include <QPainter>

namespace Plinthkit {

BezierPath::BezierPath(QPointF lineStart, QPointF end, qreal width)
    : width(width) {
    linePath.moveTo(lineStart);
    linePath.lineTo(end);
}

BezierPath::BezierPath(QPointF dashLineStart, QPointF end, qreal width, const std::vector<qreal>& dashes)
    : BezierPath(dashLineStart, end, width) {
    dashLengths = dashes;
}

QPen BezierPath::pen(const QColor& color) const {
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    if (dashLengths.empty()) {
        return pen;
    }
    // Qt measures a dash pattern in line widths (a cosmetic zero-width line counts as 1) and wants an even
    // number of pieces; the lengths here are absolute.
    const qreal unit = width > 0 ? width : 1.0;
    QList<qreal> pattern;
    for (qreal length : dashLengths) {
        pattern << length / unit;
    }
    if (pattern.size() % 2 != 0) {
        pattern << pattern;
    }
    // Qt's stroker drops pieces of length 0; only a one-pixel line on an unscaled screen still shows them
    // as dots. A dot one line width long, at the same pitch, shows on every screen.
    for (qsizetype drawn = 0; drawn + 1 < pattern.size(); drawn += 2) {
        if (pattern[drawn] <= 0 && pattern[drawn + 1] > 1) {
            pattern[drawn] = 1;
            pattern[drawn + 1] -= 1;
        }
    }
    pen.setDashPattern(pattern);
    pen.setDashOffset(0);
    return pen;
}

void BezierPath::stroke(QPainter& painter, const QColor& color) const {
    painter.save();
    painter.setPen(pen(color));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(linePath);
    painter.restore();
}

} // namespace Plinthkit
