#pragma once

#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <optional>

namespace NvKit {

// What a device can do. The field order is also the byte order of the support-function reply.
struct NvDeviceFunction {
    bool display = false;
    bool tcrParameter = false;
    bool temperatureLine = false;
    bool powerLine = false;
    bool temperatureLine2 = false;
    bool temperatureLine3 = false;
    bool voltageLine = false;
    bool powerParameter = false;

    // From the support-function reply payload: flag n is set exactly when byte n is 1. No value for a
    // payload of fewer than eight bytes; bytes past the eighth are ignored.
    static std::optional<NvDeviceFunction> fromData(Plinthkit::ByteView data);

    static constexpr NvDeviceFunction allFalse() { return {}; }

    // Whether the customisation page has anything to offer for this device.
    bool customize() const { return display || tcrParameter || temperatureLine || powerLine; }

    friend bool operator==(const NvDeviceFunction&, const NvDeviceFunction&) = default;
};

} // namespace NvKit
