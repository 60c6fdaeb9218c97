#pragma once

#include "NvKit/Source/Model/Device/NvIDevice.h"

#include <QString>
#include <string>
#include <vector>

namespace NvKit {

// The process-wide registry of connected devices, oldest first, and the current device: the one device
// everything above the device layer works with.
//
// The current device, when there is one, is a listed device, and there is one whenever the list is not
// empty: the first device added becomes current, and when the current device is removed the earliest
// remaining one takes its place. Every change of the current device posts
// NotificationNames::deviceConnectedStateChangeNotificationName with "state" (true while a current device
// exists), on the thread that made the change, with the registry lock held; observers of it therefore
// run on the main thread, never inside the post.
//
// Additions and removals take one non-recursive lock for their whole duration. Reads take only a short
// lock of their own, so a reader never waits for an addition or a removal in progress.
class NvDeviceList {
public:
    NvDeviceList() = delete;

    // The listed devices, oldest first (a copy).
    static std::vector<NvIDevicePtr> devices();
    static NvIDevicePtr currentDevice();
    static bool hadDevice();

    // Offers a device: false (and nothing logged or posted) when a listed device is equal to it, or when
    // the application admits one company only and the device reports another.
    static bool add(const NvIDevicePtr& device);

    // Takes the output of a DFU listing and removes every listed DFU-mode device whose listing line it no
    // longer holds.
    static void removeUnconecteDfuDevice(const QString& output);

    // Takes the paths of the HID devices attached now and removes every listed HID device whose path is
    // not among them. A device in the middle of a mode switch stays listed: it is away only for its
    // reboot.
    static void removeUnconecteHidDevice(const std::vector<std::string>& paths);

    // Removes every listed HID device that holds no handle and is not rebooting: its mode switch ended
    // without finding it again, so it is identified afresh when it is seen next.
    static void removeUnreachableHidDevice();

    // Whether a HID device with this path is listed.
    static bool containsHidPath(const std::string& path);
};

} // namespace NvKit
