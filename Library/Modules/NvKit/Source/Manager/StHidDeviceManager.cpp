#include "NvKit/Source/Manager/StHidDeviceManager.h"

#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"
#include "NvUsbKit/Source/Hid/Utils/HidPackBaseUtils.h"
#include "NvUsbKit/Source/Model/UsbIdentify.h"

namespace NvKit {

StHidDeviceManager& StHidDeviceManager::defaultManager() {
    static auto* instance = new StHidDeviceManager;
    return *instance;
}

void StHidDeviceManager::hidDeviceConnected(const Plinthkit::Notification&) {
    NvDeviceList::removeUnreachableHidDevice();
    for (const auto& info : NvUsbKit::HidPackBaseUtils::enumHid(NvUsbKit::UsbDefination::stHidIdentify)) {
        // A listed device keeps the handle it has (or is getting back from its mode switch); opening its
        // node again would only compete with it.
        if (NvDeviceList::containsHidPath(info.path)) {
            continue;
        }
        // A refused device goes out of scope here, which closes the handle it opened.
        if (auto device = HidUtils::getDevice(info.path)) {
            NvDeviceList::add(device);
        }
    }
}

void StHidDeviceManager::hidDeviceDisconnected(const Plinthkit::Notification& notification) {
    // The remove event can overtake the removal of the device's sysfs entry, so an enumeration made at
    // once may still list the very device that left. The path the event names is gone whatever the
    // enumeration says.
    const std::string gone = notification.userInfo.value(QStringLiteral("path")).toString().toStdString();
    std::vector<std::string> paths;
    for (const auto& info : NvUsbKit::HidPackBaseUtils::enumHid(NvUsbKit::UsbDefination::stHidIdentify)) {
        if (gone.empty() || info.path != gone) {
            paths.push_back(info.path);
        }
    }
    NvDeviceList::removeUnconecteHidDevice(paths);
}

} // namespace NvKit
