#pragma once

// An in-process HID bus for tests: emulated devices plugged in under paths, enumerated and opened through
// the same transport seam that hidapi serves in the program. Constructing one installs it as the current
// transport; destroying it puts the previous one back.
//
// Reads wait on a condition variable, so unplugging (from any thread) ends a waiting read at once with a
// read error, as a vanished hidraw node does. A reset request makes the device leave the bus; it comes
// back as its ResetBehaviour says: listed again after the configured number of enumerations, under the
// same path or a new one. Late replies (Fault::lateReply) become readable only once a read has waited out
// its time-out, so they are waiting when the next request is written.
//
// What the seam holds while the bus is installed shares the bus's state with the open handles, so a call
// that a worker has under way when the bus goes still ends cleanly (in failure).

#include "Emulator/DeviceEmulator.h"
#include "NvUsbKit/Source/Hid/Utils/HidTransport.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Emulator {

class EmulatorTransport final : public NvUsbKit::HidTransport {
public:
    EmulatorTransport();
    ~EmulatorTransport() override;
    EmulatorTransport(const EmulatorTransport&) = delete;
    EmulatorTransport& operator=(const EmulatorTransport&) = delete;

    // Attaches the device and gives its path (a fresh "/dev/emu-hidrawN" unless one is given).
    std::string plug(std::shared_ptr<DeviceEmulator> device, std::string path = {});
    // Detaches it: open handles fail from now on, waiting reads end. Unknown devices are ignored.
    void unplug(const std::shared_ptr<DeviceEmulator>& device);
    void unplug(const std::string& path);
    // Attaches a detached device again, under its old path or a new one; gives the path.
    std::optional<std::string> replug(const std::shared_ptr<DeviceEmulator>& device, bool newNode = false);

    // The device's path while it is attached.
    std::optional<std::string> pathOf(const std::shared_ptr<DeviceEmulator>& device) const;
    // Handles of the device that are open now (all nodes it had).
    int openHandles(const std::shared_ptr<DeviceEmulator>& device) const;
    // Times enumerate() ran.
    int enumerations() const;

    std::vector<NvUsbKit::HidDeviceInfo> enumerate(std::uint16_t vid, std::uint16_t pid) override;
    NvUsbKit::HidHandlePtr open(const std::string& path) override;

    struct Core;
    struct Slot;

private:
    std::shared_ptr<Core> core;
    Plinthkit::Setting<std::shared_ptr<NvUsbKit::HidTransport>>::Override installed;
};

} // namespace Emulator
