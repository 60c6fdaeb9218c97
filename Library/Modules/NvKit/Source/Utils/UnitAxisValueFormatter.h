#pragma once

#include <QString>

namespace NvKit {

// The labels of a curve editor's axes: a value in fixed-point notation with a given number of decimals,
// followed by its unit ("%.1f" and "s" make 2.5 into "2.5s").
class UnitAxisValueFormatter {
public:
    UnitAxisValueFormatter(QString unit, int pointCount);

    const QString& unit() const { return unitText; }
    int pointCount() const { return decimals; }

    QString stringForValue(double value) const;

private:
    QString unitText;
    int decimals;
};

} // namespace NvKit
