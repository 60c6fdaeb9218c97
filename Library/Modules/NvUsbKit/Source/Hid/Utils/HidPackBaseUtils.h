#pragma once

// Frame-level exchanges with a HID device: what the device layer calls. Every operation runs on the
// caller's thread; failures are false or no pack, never thrown or logged, with no retries here.

#include "NvUsbKit/Source/Hid/Model/HidPack.h"
#include "NvUsbKit/Source/Hid/Utils/HidTransport.h"
#include "NvUsbKit/Source/Model/UsbIdentify.h"

#include <optional>
#include <string>
#include <vector>

namespace NvUsbKit {

class HidPackBaseUtils {
public:
    // What one request/reply exchange brought back.
    struct Exchange {
        // The reply, when the report that came back is a valid frame.
        std::optional<HidPack> reply;
        // The request went out and no report at all came back within the read time-out. A failed write,
        // a read error (the device left) and a report that is no frame are not silence: none of them waits.
        bool silent = false;
    };

    // Drops input reports already waiting, then writes the pack's frame. False with no handle, for a pack
    // that cannot be framed in one report, when the write fails, or on a worker that is told to stop
    // (Plinthkit::Worker).
    static bool write(const HidPack& pack, const HidHandlePtr& to);

    // Reads one report and parses it. No pack with no handle, on a read error, after the time-out or for
    // a report that is not a valid frame.
    static std::optional<HidPack> read(const HidHandlePtr& from);

    // One request/reply exchange: write, then read. The reply is the next report the device sends; it is
    // not matched to the request here. A failed write gives no pack without reading.
    static std::optional<HidPack> read(const HidPack& pack, const HidHandlePtr& from);
    // The same exchange, telling a device that sent nothing apart from one that answered.
    static Exchange exchange(const HidPack& pack, const HidHandlePtr& from);

    static HidHandlePtr open(const std::string& path);
    static void close(HidHandlePtr& device);
    static std::vector<HidDeviceInfo> enumHid(UsbIdentify identify);
};

} // namespace NvUsbKit
