#include "Plinthkit/Source/CommonUtil/Window/HexColor.h"

namespace Plinthkit {

QColor colorFromHex(const QString& hex) {
    if (hex.isEmpty()) {
        return {};
    }
    // Without the "#" QColor would read the text as a colour name ("red", "dimgray"), which a hex text
    // never means.
    return QColor::fromString(hex.startsWith(QLatin1Char('#')) ? hex : QLatin1Char('#') + hex);
}

} // namespace Plinthkit
