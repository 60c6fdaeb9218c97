#pragma once

#include <cstdint>

namespace NvUsbKit {

// A USB vendor and product id pair.
struct UsbIdentify {
    std::uint16_t venderId = 0;
    std::uint16_t productId = 0;

    friend bool operator==(const UsbIdentify&, const UsbIdentify&) = default;
};

// The two identities the program serves.
namespace UsbDefination {
// A device in USB DFU mode (DfuSe).
inline constexpr UsbIdentify stDfuIdentify{0x0483, 0xDF11};
// A device that speaks the HID frame protocol.
inline constexpr UsbIdentify stHidIdentify{0x0483, 0x5750};
} // namespace UsbDefination

} // namespace NvUsbKit
