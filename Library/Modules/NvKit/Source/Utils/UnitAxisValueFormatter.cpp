/*
 * Formats axis labels by printing the value in fixed-point notation to the stored number of
 * decimals, then appending the unit.
 */
#include "NvKit/Source/Utils/UnitAxisValueFormatter.h"

#include <algorithm>

namespace NvKit {

// Decimals are clamped to 0..9, so 12 becomes 9 and -1 becomes 0, and the built format always has
// a single digit.
UnitAxisValueFormatter::UnitAxisValueFormatter(QString unit, int pointCount)
    : unitText(std::move(unit))
    , decimals(std::clamp(pointCount, 0, 9)) {}

QString UnitAxisValueFormatter::stringForValue(double value) const {
    const QString format = QStringLiteral("%.") + QString::number(decimals) + QLatin1Char('f');
    return QString::asprintf(format.toLatin1().constData(), value) + unitText;
}

} // namespace NvKit
