/*
 * Watches libudev for one kind of device on its own thread. `start` opens a stop pipe, starts
 * `run`, and waits on a promise until `run` has reported the devices already attached. `run`
 * starts listening to udev events, scans the existing devices, and then polls both the monitor and
 * the pipe. Every device goes through `consider`: `describe` filters and describes it, and the
 * `connected` map, keyed by sysfs path, removes duplicates and supplies the description when the
 * device is removed. `stop` writes to the pipe, joins the thread, and clears the map.
 */
#include "NvUsbKit/Source/UsbMoniter/UdevDeviceMonitor.h"

#include "NvUsbKit/Source/Hid/Utils/HidrawLocator.h"
#include "NvUsbKit/Source/UsbMoniter/UdevPtr.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <libudev.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace NvUsbKit {
namespace {

// Parses a sysfs hex attribute: "df11" gives 0xDF11. Empty text, trailing characters or a value
// above 0xFFFF give no id.
std::optional<std::uint16_t> hexId(const char* text) {
    if (text == nullptr || *text == 0) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 16);
    if (errno != 0 || *end != 0 || value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// HID_ID of a HID device: "bus:vendor:product" in hex ("0003:00000483:00005750").
std::optional<UsbIdentify> hidIdentity(const char* hidId) {
    // "0003:00000483:00005750" gives vendor 0x483 and product 0x5750; the bus is read and then
    // ignored.
    unsigned bus = 0;
    unsigned vendor = 0;
    unsigned product = 0;
    if (hidId == nullptr || std::sscanf(hidId, "%x:%x:%x", &bus, &vendor, &product) != 3 || vendor > 0xFFFF ||
        product > 0xFFFF) {
        return std::nullopt;
    }
    return UsbIdentify{static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)};
}

} // namespace

UdevDeviceMonitor::UdevDeviceMonitor(Settings settings)
    : settings(std::move(settings)) {}

UdevDeviceMonitor::~UdevDeviceMonitor() {
    stop();
}

void UdevDeviceMonitor::start() {
    // A running monitor is left as it is.
    if (thread.joinable()) {
        return;
    }
    // When the pipe cannot be made, the descriptors are reset and no thread starts, so `start`
    // returns without reporting anything.
    if (::pipe(stopPipe) != 0) {
        stopPipe[0] = stopPipe[1] = -1;
        return;
    }
    // `run` fulfils the promise on every path, including its early failure, so the wait below
    // always ends.
    std::promise<void> listed;
    std::future<void> reported = listed.get_future();
    thread = std::thread([this, stopFd = stopPipe[0], listed = std::move(listed)]() mutable {
        pthread_setname_np(pthread_self(), settings.threadName.c_str());
        run(stopFd, listed);
    });
    reported.wait();
}

void UdevDeviceMonitor::stop() {
    if (!thread.joinable()) {
        return;
    }
    const char byte = 0;
    // One byte makes the pipe's read end readable, which wakes the `poll` in `run`.
    [[maybe_unused]] const auto written = ::write(stopPipe[1], &byte, 1);
    // Joining before closing the pipe means the thread never polls a closed descriptor.
    thread.join();
    ::close(stopPipe[0]);
    ::close(stopPipe[1]);
    stopPipe[0] = stopPipe[1] = -1;
    // Only the thread touches `connected`, and it has ended by now.
    connected.clear();
}

std::optional<QVariantMap> UdevDeviceMonitor::describe(udev_device* device) const {
    std::optional<UsbIdentify> identity;
    QString path;
    // A whole USB device carries its ids as the `idVendor` and `idProduct` sysfs attributes.
    if (settings.kind == Kind::usbDevice) {
        const auto vendor = hexId(udev_device_get_sysattr_value(device, "idVendor"));
        const auto product = hexId(udev_device_get_sysattr_value(device, "idProduct"));
        if (vendor && product) {
            identity = UsbIdentify{*vendor, *product};
        }
        // The port chain ("1-4.2"), as the DFU tool names the device.
        path = QString::fromUtf8(udev_device_get_sysname(device));
    } else {
        // A hidraw node has no ids of its own, so they are read from the HID_ID property of the
        // parent HID device.
        udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
        if (hid != nullptr) {
            identity = hidIdentity(udev_device_get_property_value(hid, "HID_ID"));
        }
        path = QString::fromStdString(HidrawLocator::stableKey(device));
    }
    if (!identity || path.isEmpty()) {
        return std::nullopt;
    }
    bool wanted = false;
    for (const auto& id : settings.identities) {
        // The device is wanted if any of the configured identities matches.
        wanted = wanted || id == *identity;
    }
    if (!wanted) {
        return std::nullopt;
    }
    QVariantMap info{{"path", path}, {"venderId", identity->venderId}, {"productId", identity->productId}};
    // The node is added only when udev reports one.
    if (const char* node = udev_device_get_devnode(device); node != nullptr) {
        info.insert("node", QString::fromUtf8(node));
    }
    if (settings.reportSize > 0) {
        info.insert("reportSize", settings.reportSize);
    }
    return info;
}

void UdevDeviceMonitor::consider(udev_device* device, bool present) {
    // The sysfs path is the map key because it is still present on the remove event.
    const std::string syspath = udev_device_get_syspath(device);
    auto& center = Plinthkit::NotificationCenter::defaultCenter();
    if (!present) {
        const auto it = connected.find(syspath);
        // A removal of a device that was never reported posts nothing.
        if (it != connected.end()) {
            const QVariantMap info = it->second;
            connected.erase(it);
            center.post(settings.disconnectedName, info);
        }
        return;
    }
    // Prevents a second report when the scan and an event both see the device, and when a change
    // or bind arrives for a device already known.
    if (connected.count(syspath) != 0) {
        return;
    }
    // A device that does not describe is not recorded, so a later change event can still report
    // it.
    if (auto info = describe(device)) {
        connected.emplace(syspath, *info);
        center.post(settings.connectedName, *info);
    }
}

void UdevDeviceMonitor::run(int stopFd, std::promise<void>& listed) {
    UdevPtr<udev> context(udev_new());
    UdevPtr<udev_monitor> monitor(context ? udev_monitor_new_from_netlink(context.get(), "udev") : nullptr);
    if (!monitor) {
        // Fulfilled on failure as well, so `start` does not wait forever.
        listed.set_value();
        return;
    }
    const bool usb = settings.kind == Kind::usbDevice;
    const char* subsystem = usb ? "usb" : "hidraw";
    // Only whole USB devices are filtered by devtype; hidraw is matched by subsystem alone.
    const char* devtype = usb ? "usb_device" : nullptr;
    udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), subsystem, devtype);
    udev_monitor_enable_receiving(monitor.get());

    // Listening before the scan, so nothing attached in between is missed; a device found both ways is
    // reported once.
    if (UdevPtr<udev_enumerate> enumeration(udev_enumerate_new(context.get())); enumeration) {
        udev_enumerate_add_match_subsystem(enumeration.get(), subsystem);
        if (devtype != nullptr) {
            // The scan matches DEVTYPE as a property so that it finds the same devices the monitor
            // filter lets through.
            udev_enumerate_add_match_property(enumeration.get(), "DEVTYPE", devtype);
        }
        udev_enumerate_scan_devices(enumeration.get());
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
            UdevPtr<udev_device> device(
                udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
            if (device) {
                consider(device.get(), true);
            }
        }
    }
    // Lets `start` return. Hot-plug events that arrived during the scan are already queued on the
    // monitor.
    listed.set_value();

    const int monitorFd = udev_monitor_get_fd(monitor.get());
    for (;;) {
        // Rebuilt on every pass, because `poll` writes into `revents`.
        pollfd fds[2] = {{monitorFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        // Waits with no time-out. A signal interruption retries; any other error ends the thread.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Stop wins over a pending udev event.
        if (fds[1].revents != 0) {
            return;
        }
        UdevPtr<udev_device> device(udev_monitor_receive_device(monitor.get()));
        if (!device) {
            continue;
        }
        const char* action = udev_device_get_action(device.get());
        if (action == nullptr) {
            continue;
        }
        // Remove uses the stored description. Add, change and bind report the device. Every other
        // action is ignored.
        if (std::strcmp(action, "remove") == 0) {
            consider(device.get(), false);
        } else if (std::strcmp(action, "add") == 0 || std::strcmp(action, "change") == 0 ||
                   std::strcmp(action, "bind") == 0) {
            consider(device.get(), true);
        }
    }
}

} // namespace NvUsbKit
