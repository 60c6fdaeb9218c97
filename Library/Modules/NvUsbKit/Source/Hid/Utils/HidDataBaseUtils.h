#pragma once

// The thin byte-level layer over the HID transport: report write and timed read, open, close and
// enumeration. Failures are false or no value; nothing is thrown or logged.

#include "NvUsbKit/Source/Hid/Utils/HidTransport.h"
#include "Plinthkit/Source/DataStruct/Setting.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace NvUsbKit {

struct HidDataSettings {
    // How long one read waits for a report.
    std::chrono::milliseconds readTimeout{20'000};
    // Input reports already waiting are dropped before a request goes out; a device that keeps sending
    // stops the drain after this many, so the drain never becomes a hang of its own.
    int maxDrainedReports = 64;
};

class HidDataBaseUtils {
public:
    // Room for the largest report a read can return.
    static constexpr std::size_t readBufferSize = 100;

    static Plinthkit::Setting<HidDataSettings>& settings();

    // Writes the bytes as one report; true when the transport took them. No handle: false.
    static bool writeData(Plinthkit::ByteView data, const HidHandlePtr& device);

    // Reads one report, waiting at most the read time-out. No value on a read error (or no handle); an
    // empty buffer when the time-out passed without a report; otherwise exactly the bytes read.
    static std::optional<Plinthkit::Bytes> readDataFromDevice(const HidHandlePtr& device);

    // Drops the input reports that are already waiting (reads with no wait until none is left), so that a
    // reply that came too late is never taken as the answer to the next request.
    static void drainInput(const HidHandlePtr& device);

    // The handle of the device at `path`, or null.
    static HidHandlePtr openDevice(const std::string& path);

    // Gives up this reference to the handle; the device closes when the last reference goes.
    static void closeDevice(HidHandlePtr& device);

    // The attached devices with these ids, in enumeration order; empty when there are none.
    static std::vector<HidDeviceInfo> enumHidWithVid(std::uint16_t vid, std::uint16_t pid);

    // A zero-terminated wide string of 32-bit units (UTF-32) as UTF-8 text. Null gives the empty text;
    // a unit that is no Unicode scalar value becomes U+FFFD.
    static std::string stringFromWchar(const wchar_t* wide);
};

} // namespace NvUsbKit
