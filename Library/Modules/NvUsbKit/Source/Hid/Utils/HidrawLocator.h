#pragma once

#include <string>

struct udev_device;

namespace NvUsbKit {

// Linux numbers hidraw nodes in the order devices appear, so /dev/hidrawN of a device changes whenever it
// re-enumerates (a reset, a mode switch, a replug). The program therefore names a HID device by where it is
// plugged in: the sysfs name of its USB interface, made of the port chain and the interface
// ("1-4.2:1.0"). That key stays the same across re-enumeration and is turned into the current node only
// when the device is opened.
class HidrawLocator {
public:
    // The key of a hidraw device; its node when it hangs below no USB interface (then the node is the only
    // name there is). Empty for a device without a node.
    static std::string stableKey(udev_device* hidraw);

    // The key of the hidraw node `node` ("/dev/hidraw3"); empty when udev does not know the node.
    static std::string stableKeyOfNode(const std::string& node);

    // The current hidraw node of `key`. A path that starts with "/" is already a node and comes back as
    // given; a key of no attached device gives the empty text.
    static std::string currentNode(const std::string& key);
};

} // namespace NvUsbKit
