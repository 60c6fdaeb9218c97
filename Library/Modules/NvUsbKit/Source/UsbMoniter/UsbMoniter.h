#pragma once

#include <QString>

namespace NvUsbKit {

// The two hot-plug monitors of the program: one for devices in USB DFU mode (0483:df11, whole USB
// devices), one for devices that speak the HID frame protocol (0483:5750, hidraw nodes). Each runs on a
// thread of its own and posts its notifications through the default notification centre, on that thread;
// the user info is described at UdevDeviceMonitor.
class UsbMoniter {
public:
    static inline const QString usbDeviceConnectedNotification = QStringLiteral("UsbDeviceConnected");
    static inline const QString usbDeviceDisconnectedNotification = QStringLiteral("UsbDeviceDisconnected");
    static inline const QString hidDeviceConnectedNotification = QStringLiteral("HidDeviceConnected");
    static inline const QString hidDeviceDisconnectedNotification = QStringLiteral("HidDeviceDisconnected");

    // Returns at once; one background work item then starts the DFU monitor, which first reports the DFU
    // devices already attached, and once it has, the HID monitor, which does the same for its devices. In
    // the program they run until it ends; a second call while they run changes nothing.
    static void initMoniter();

    // Stops both monitors and waits for their threads, including a start still on its way. For tests, which
    // start them afresh; the program never stops them.
    static void stopMoniter();
};

} // namespace NvUsbKit
