#pragma once

#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"

namespace NvKit {

// Turns the HID monitor's events into registry changes. Both handlers run on the monitor's thread and do
// their enumeration and identification there, synchronously; the notification's content is not looked at.
class StHidDeviceManager {
public:
    static StHidDeviceManager& defaultManager();

    // Identifies every attached HID device whose path is not listed yet and offers it to the registry. A
    // listed device that lost its handle outside a mode switch is dropped first, so that it is identified
    // afresh when its path is there.
    void hidDeviceConnected(const Plinthkit::Notification& notification);

    // Removes the listed HID devices whose paths are no longer attached, except a device that is rebooting.
    void hidDeviceDisconnected(const Plinthkit::Notification& notification);

private:
    StHidDeviceManager() = default;
};

} // namespace NvKit
