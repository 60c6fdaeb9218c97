#pragma once

#include <cstdint>
#include <string>

namespace NvUsbKit {

// One attached HID device as enumeration lists it. `path` is what opens it again (see HidTransport).
class HidDeviceInfo {
public:
    HidDeviceInfo(std::string path, std::uint16_t vid, std::uint16_t pid, std::string serialNumber,
                  std::string manufacturerString, std::string productString)
        : path(std::move(path))
        , vid(vid)
        , pid(pid)
        , serialNumber(std::move(serialNumber))
        , manufacturerString(std::move(manufacturerString))
        , productString(std::move(productString)) {}

    const std::string path;
    const std::uint16_t vid;
    const std::uint16_t pid;
    const std::string serialNumber;
    const std::string manufacturerString;
    const std::string productString;
};

} // namespace NvUsbKit
