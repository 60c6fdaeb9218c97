#pragma once

#include <QColor>
#include <QString>

namespace Plinthkit {

// The colour of a hex text such as "6D6D6D" or "#0078D7": the leading "#" may be left out. Other forms
// follow QColor's own rules for "#" texts ("#RGB", "#AARRGGBB", ...); a text that is none of them gives
// an invalid colour.
QColor colorFromHex(const QString& hex);

} // namespace Plinthkit
