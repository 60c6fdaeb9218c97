/*
 * Decodes the support-function reply into capability flags through a table of member pointers. The
 * table order is therefore the wire order, and a new flag needs just one table entry in the right
 * position.
 */
#include "NvKit/Source/Model/Device/NvDeviceFunction.h"

#include <array>

namespace NvKit {

std::optional<NvDeviceFunction> NvDeviceFunction::fromData(Plinthkit::ByteView data) {
    // Byte n of the reply sets flag n.
    static constexpr std::array<bool NvDeviceFunction::*, 8> flags{
        &NvDeviceFunction::display,          &NvDeviceFunction::tcrParameter,
        &NvDeviceFunction::temperatureLine,  &NvDeviceFunction::powerLine,
        &NvDeviceFunction::temperatureLine2, &NvDeviceFunction::temperatureLine3,
        &NvDeviceFunction::voltageLine,      &NvDeviceFunction::powerParameter,
    };
    if (data.size() < flags.size()) {
        return std::nullopt;
    }
    NvDeviceFunction function;
    for (std::size_t n = 0; n < flags.size(); ++n) {
        // Only the exact value 1 sets a flag; 0, 2 or 0xFF all leave it false.
        function.*flags[n] = data[n] == 1;
    }
    return function;
}

} // namespace NvKit
