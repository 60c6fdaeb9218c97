#include "NvKit/Source/Manager/DeviceManager.h"

#include "NvKit/Source/Manager/StDfuDeviceManager.h"
#include "NvKit/Source/Manager/StHidDeviceManager.h"
#include "NvUsbKit/Source/UsbMoniter/UsbMoniter.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"

namespace NvKit {

using NvUsbKit::UsbMoniter;
using Plinthkit::Notification;
using Plinthkit::NotificationCenter;

DeviceManager& DeviceManager::defaultManager() {
    static auto* instance = new DeviceManager;
    return *instance;
}

StDfuDeviceManager& DeviceManager::stDfuManager() {
    return StDfuDeviceManager::defaultManager();
}

StHidDeviceManager& DeviceManager::stHidManager() {
    return StHidDeviceManager::defaultManager();
}

DeviceManager::DeviceManager() {
    // The monitors report the devices already attached as soon as they run, so the managers listen
    // before the monitors start; subscribing afterwards could miss a device that was plugged in at launch.
    auto& center = NotificationCenter::defaultCenter();
    const auto onPostingThread = NotificationCenter::Delivery::postingThread;
    center.addObserver(UsbMoniter::usbDeviceConnectedNotification, onPostingThread,
                       [](const Notification& n) { stDfuManager().dfuDeviceConnected(n); });
    center.addObserver(UsbMoniter::usbDeviceDisconnectedNotification, onPostingThread,
                       [](const Notification& n) { stDfuManager().dfuDeviceDisconnected(n); });
    center.addObserver(UsbMoniter::hidDeviceConnectedNotification, onPostingThread,
                       [](const Notification& n) { stHidManager().hidDeviceConnected(n); });
    center.addObserver(UsbMoniter::hidDeviceDisconnectedNotification, onPostingThread,
                       [](const Notification& n) { stHidManager().hidDeviceDisconnected(n); });
    UsbMoniter::initMoniter();
}

} // namespace NvKit
