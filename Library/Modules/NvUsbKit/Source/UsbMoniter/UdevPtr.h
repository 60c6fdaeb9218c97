#pragma once

#include <libudev.h>
#include <memory>

namespace NvUsbKit {

// Owning pointers for libudev objects: each releases its one reference.
struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};

template <typename T> using UdevPtr = std::unique_ptr<T, UdevUnref>;

} // namespace NvUsbKit
