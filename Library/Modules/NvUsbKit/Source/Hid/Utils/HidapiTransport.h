#pragma once

#include "NvUsbKit/Source/Hid/Utils/HidTransport.h"

namespace NvUsbKit {

// The HID transport over hidapi (hidraw backend). hid_init() runs once, before the first use.
class HidapiTransport final : public HidTransport {
public:
    std::vector<HidDeviceInfo> enumerate(std::uint16_t vid, std::uint16_t pid) override;
    HidHandlePtr open(const std::string& path) override;

    // The one hidapi transport of the process; never destroyed.
    static std::shared_ptr<HidapiTransport> shared();
};

} // namespace NvUsbKit
