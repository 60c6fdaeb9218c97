#include "NvUsbKit/Source/UsbMoniter/UsbMoniter.h"

#include "NvUsbKit/Source/UsbMoniter/UdevDeviceMonitor.h"

#include <mutex>
#include <thread>

namespace NvUsbKit {
namespace {

struct Monitors {
    std::mutex lock;
    std::unique_ptr<UdevDeviceMonitor> dfu;
    std::unique_ptr<UdevDeviceMonitor> hid;
    std::thread starter;
};

Monitors& monitors() {
    // Never destroyed: the monitor threads live as long as the program.
    static auto* instance = new Monitors;
    return *instance;
}

UdevDeviceMonitor::Settings dfuSettings() {
    return {UdevDeviceMonitor::Kind::usbDevice,
            {UsbDefination::stDfuIdentify},
            UsbMoniter::usbDeviceConnectedNotification,
            UsbMoniter::usbDeviceDisconnectedNotification,
            "UsbMoniter.dfu",
            0};
}

UdevDeviceMonitor::Settings hidSettings() {
    return {UdevDeviceMonitor::Kind::hidraw,
            {UsbDefination::stHidIdentify},
            UsbMoniter::hidDeviceConnectedNotification,
            UsbMoniter::hidDeviceDisconnectedNotification,
            "UsbMoniter.hid",
            64};
}

// The monitor in `slot`, made on first use. Monitors are never destroyed, so the reference stays good.
UdevDeviceMonitor& made(std::unique_ptr<UdevDeviceMonitor>& slot, UdevDeviceMonitor::Settings (*settings)()) {
    std::lock_guard guard(monitors().lock);
    if (!slot) {
        slot = std::make_unique<UdevDeviceMonitor>(settings());
    }
    return *slot;
}

} // namespace

void UsbMoniter::initMoniter() {
    auto& m = monitors();
    std::lock_guard guard(m.lock);
    if (m.starter.joinable()) {
        return;
    }
    // The work item only creates and starts the monitors, so it is a short-lived thread of its own rather
    // than a pool task; it is kept so that stopping waits for it. A start returns once its monitor has
    // reported the devices already attached, so the DFU devices are reported first and the two monitors
    // never read the device tree at once. The observers of those reports may take long, so the lock is not
    // held meanwhile: a second call still returns at once.
    m.starter = std::thread([&m] {
        made(m.dfu, dfuSettings).start();
        made(m.hid, hidSettings).start();
    });
}

void UsbMoniter::stopMoniter() {
    auto& m = monitors();
    std::thread starter;
    {
        std::lock_guard guard(m.lock);
        starter = std::move(m.starter);
    }
    if (starter.joinable()) {
        starter.join();
    }
    std::lock_guard guard(m.lock);
    if (m.dfu) {
        m.dfu->stop();
    }
    if (m.hid) {
        m.hid->stop();
    }
}

} // namespace NvUsbKit
