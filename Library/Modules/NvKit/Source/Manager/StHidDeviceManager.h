#pragma once

#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"

namespace NvKit {

// Turns the HID monitor's events into registry changes. Both handlers run on the monitor's thread and do
// their enumeration and identification there, synchronously. Only the disconnect handler reads its
// notification: the "path" of the device that left.
class StHidDeviceManager {
public:
    static StHidDeviceManager& defaultManager();

    // Identifies every attached HID device whose path is not listed yet and offers it to the registry. A
    // listed device that lost its handle outside a mode switch is dropped first, so that it is identified
    // afresh when its path is there.
    void hidDeviceConnected(const Plinthkit::Notification& notification);

    // Removes the listed HID devices whose paths are no longer attached (the path the event names counts as
    // gone even while an enumeration still lists it), except a device that is rebooting.
    void hidDeviceDisconnected(const Plinthkit::Notification& notification);

private:
    StHidDeviceManager() = default;
};

} // namespace NvKit
