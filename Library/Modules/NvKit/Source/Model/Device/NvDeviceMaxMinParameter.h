#pragma once

#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <cstdint>
#include <optional>

namespace NvKit {

// The limits of a device's parameters.
struct NvDeviceMaxMinParameter {
    std::uint16_t maxPower = 1; // whole watts
    std::uint16_t minPower = 0;
    std::uint16_t maxCelsiusTemperature = 315;
    std::uint16_t minCelsiusTemperature = 100;
    std::uint16_t maxFahrenheitTemperature = 600;
    std::uint16_t minFahrenheitTemperature = 200;
    std::uint16_t maxTcrNi = 1000; // the device's TCR units
    std::uint16_t minTcrNi = 0;
    std::uint16_t maxTcrTi = 1000;
    std::uint16_t minTcrTi = 0;
    std::uint16_t maxTcrSs = 1000;
    std::uint16_t minTcrSs = 0;
    std::uint16_t maxTcrM1 = 1000;
    std::uint16_t minTcrM1 = 0;
    std::uint16_t maxTcrM2 = 1000;
    std::uint16_t minTcrM2 = 0;
    double maxVoltage = 1.0; // volts
    double minVoltage = 0.0;

    // The limits of a device whose limits reply is missing or short, and of every DFU-mode device.
    static constexpr NvDeviceMaxMinParameter defaultValue() { return {}; }

    // From the limits reply payload (36 bytes; more are ignored, fewer give no value).
    static std::optional<NvDeviceMaxMinParameter> fromData(Plinthkit::ByteView data);

    // A value typed or dragged by the user, within limits: the maximum above it, the minimum below it.
    // Limits whose minimum exceeds the maximum allow the maximum alone.
    static double clamp(double value, double minimum, double maximum);

    friend bool operator==(const NvDeviceMaxMinParameter&, const NvDeviceMaxMinParameter&) = default;
};

} // namespace NvKit
