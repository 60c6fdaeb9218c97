#pragma once

namespace NvKit {

class StDfuDeviceManager;
class StHidDeviceManager;

// Starts device discovery: made once, on first use (by the application delegate, at start-up), it
// subscribes the two discovery managers to the hot-plug monitors' notifications and starts the monitors.
// Lives until the process ends; nothing unsubscribes.
class DeviceManager {
public:
    static DeviceManager& defaultManager();

    static StDfuDeviceManager& stDfuManager();
    static StHidDeviceManager& stHidManager();

    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

private:
    DeviceManager();
};

} // namespace NvKit
