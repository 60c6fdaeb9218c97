/*
 * Converts between hidraw nodes and the stable keys the program uses, through libudev. `stableKey`
 * climbs from a hidraw device to its USB interface parent and takes that parent's sysname.
 * `stableKeyOfNode` looks up the hidraw device by the last part of the node path and then does the
 * same. `currentNode` scans every hidraw device and returns the node of the first one whose key
 * matches. Each call opens its own udev context, and UdevPtr releases it.
 */
#include "NvUsbKit/Source/Hid/Utils/HidrawLocator.h"

#include "NvUsbKit/Source/UsbMoniter/UdevPtr.h"

#include <libudev.h>
#include <memory>

namespace NvUsbKit {
namespace {

using DevicePtr = UdevPtr<udev_device>;
using EnumeratePtr = UdevPtr<udev_enumerate>;

std::string text(const char* value) {
    return value != nullptr ? value : "";
}

} // namespace

std::string HidrawLocator::stableKey(udev_device* hidraw) {
    if (hidraw == nullptr) {
        return {};
    }
    const std::string node = text(udev_device_get_devnode(hidraw));
    if (node.empty()) {
        return {};
    }
    // The parent is owned by `hidraw`.
    udev_device* interface = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_interface");
    // When there is no USB interface parent, or it has no name, the key is empty and the node is
    // used in its place.
    const std::string key = interface != nullptr ? text(udev_device_get_sysname(interface)) : "";
    return key.empty() ? node : key;
}

std::string HidrawLocator::stableKeyOfNode(const std::string& node) {
    const auto slash = node.rfind('/');
    // "/dev/hidraw3" gives "hidraw3"; text with no slash is used whole.
    const std::string sysname = slash == std::string::npos ? node : node.substr(slash + 1);
    UdevPtr<udev> context(udev_new());
    if (!context || sysname.empty()) {
        return {};
    }
    // Null when udev has no hidraw device of that name, and `stableKey` then returns empty.
    DevicePtr device(udev_device_new_from_subsystem_sysname(context.get(), "hidraw", sysname.c_str()));
    return stableKey(device.get());
}

std::string HidrawLocator::currentNode(const std::string& key) {
    // An empty key comes back empty, and a node path needs no lookup.
    if (key.empty() || key.front() == '/') {
        return key;
    }
    UdevPtr<udev> context(udev_new());
    if (!context) {
        return {};
    }
    EnumeratePtr enumeration(udev_enumerate_new(context.get()));
    if (!enumeration) {
        return {};
    }
    udev_enumerate_add_match_subsystem(enumeration.get(), "hidraw");
    udev_enumerate_scan_devices(enumeration.get());
    udev_list_entry* entry = nullptr;
    // A linear scan of all hidraw devices; the first one whose key matches is the one returned.
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
        DevicePtr device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (device && stableKey(device.get()) == key) {
            // The node is copied into a string here, before `device` is released at the end of
            // this scope.
            return text(udev_device_get_devnode(device.get()));
        }
    }
    return {};
}

} // namespace NvUsbKit
