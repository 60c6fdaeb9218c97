#pragma once

// The narrow seam below the HID wrapper: hidapi on one side (the program), the in-process device
// emulator on the other (tests). Everything above it (HidDataBaseUtils, HidPackBaseUtils, the devices)
// talks to a HID device only through these two interfaces.

#include "NvUsbKit/Source/Model/HidDeviceInfo.h"
#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"
#include "Plinthkit/Source/DataStruct/Setting.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace NvUsbKit {

// An open HID device. Destroying the last reference closes it.
class HidHandle {
public:
    virtual ~HidHandle() = default;

    // Writes one output report (the bytes as given: the first byte takes the place of the report number).
    virtual bool write(Plinthkit::ByteView report) = 0;

    // Reads one input report of at most `maxLength` bytes, waiting at most `timeoutMs` milliseconds
    // (0: only a report that is already waiting). No value on a read error (the device is gone); an empty
    // buffer when the time-out passed without a report.
    virtual std::optional<Plinthkit::Bytes> read(std::size_t maxLength, int timeoutMs) = 0;
};

using HidHandlePtr = std::shared_ptr<HidHandle>;

class HidTransport {
public:
    virtual ~HidTransport() = default;

    // The attached devices with these ids, in enumeration order.
    virtual std::vector<HidDeviceInfo> enumerate(std::uint16_t vid, std::uint16_t pid) = 0;

    // Opens the device at `path` (a path from `enumerate`); null when it cannot be opened.
    virtual HidHandlePtr open(const std::string& path) = 0;

    // The transport in use: hidapi unless something took its place. The caller holds it for its call, so
    // a replacement that ends meanwhile is still there until the call returns.
    static std::shared_ptr<HidTransport> current();

    // What takes hidapi's place (null: hidapi itself). Tests replace it with a scoped override.
    static Plinthkit::Setting<std::shared_ptr<HidTransport>>& replacement();
};

} // namespace NvUsbKit
