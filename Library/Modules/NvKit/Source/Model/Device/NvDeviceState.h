#pragma once

#include <optional>

namespace NvKit {

// The mode a device is in: its bootloader or its application.
enum class NvDeviceState : int {
    bootloader = 0,
    app = 1,
    unknow = 2,
};

// The state for 0, 1 or 2; no value for any other number.
inline std::optional<NvDeviceState> nvDeviceStateFromRaw(int rawValue) {
    if (rawValue < 0 || rawValue > 2) {
        return std::nullopt;
    }
    return static_cast<NvDeviceState>(rawValue);
}

} // namespace NvKit
