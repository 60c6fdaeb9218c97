#pragma once

#include "NvUsbKit/Source/Model/UsbIdentify.h"

#include <QString>
#include <QVariantMap>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct udev_device;

namespace NvUsbKit {

// One hot-plug monitor: a libudev monitor for one kind of device on a thread of its own. It first reports
// the matching devices already attached, then every one that comes or goes, as notifications of the
// default notification centre (posted on its thread). The user info of both carries "path" (the name the
// program opens the device by: the port chain of a USB device, the stable key of a HID device), "node"
// (the device node, when there is one), "venderId" and "productId".
class UdevDeviceMonitor {
public:
    enum class Kind {
        usbDevice, // whole USB devices (subsystem usb, usb_device) with one of the identities
        hidraw,    // hidraw nodes whose HID device has one of the identities
    };

    struct Settings {
        Kind kind = Kind::usbDevice;
        std::vector<UsbIdentify> identities;
        QString connectedName;
        QString disconnectedName;
        std::string threadName; // at most 15 characters
        int reportSize = 0;     // HID only: the size of the device's reports, passed on as "reportSize"
    };

    explicit UdevDeviceMonitor(Settings settings);
    ~UdevDeviceMonitor();

    UdevDeviceMonitor(const UdevDeviceMonitor&) = delete;
    UdevDeviceMonitor& operator=(const UdevDeviceMonitor&) = delete;

    // Starts the thread and returns once the devices already attached are reported (on the thread, so
    // observers that run there have had them too). Does nothing while running.
    void start();
    // Ends the thread and forgets the devices seen, so a later start reports them again.
    void stop();

private:
    void run(int stopFd, std::promise<void>& listed);
    void consider(udev_device* device, bool present);
    std::optional<QVariantMap> describe(udev_device* device) const;

    const Settings settings;
    std::thread thread;
    int stopPipe[2] = {-1, -1};
    // Devices reported as connected, by sysfs path. A removed device's sysfs entry is gone by the time its
    // remove event arrives, so its description is kept from when it came. Touched by the thread only.
    std::map<std::string, QVariantMap> connected;
};

} // namespace NvUsbKit
