#pragma once

// What the program's widget tests share: the program's scenes registered and a configuration in place as
// at start, an empty device registry with the real HID discovery behind it, emulated devices on an
// in-process bus, and the side menu's entries dropped after each test (they are process-wide).

#include "App/AppDelegate/AppScenes.h"
#include "App/Config/AppConfigUtils.h"
#include "App/HomePage/Model/Menu.h"
#include "Emulator/DeviceEmulator.h"
#include "Emulator/EmulatorTransport.h"
#include "NvKit/Source/Manager/StHidDeviceManager.h"
#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "NvKit/Source/Model/NotificationNames.h"
#include "NvKit/Source/Utils/LogUtils.h"
#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"
#include "Patience.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <gtest/gtest.h>

namespace AppTest {

using namespace std::chrono_literals;
using Emulator::DeviceEmulator;
using Emulator::DeviceState;

// Capability replies: every flag, and only the ones the customisation page cannot use.
inline const Plinthkit::Bytes customizable{1, 1, 1, 1, 1, 1, 1, 1};
inline const Plinthkit::Bytes notCustomizable{0, 0, 0, 0, 0, 0, 1, 1};

inline Nolvane::AppConfig shippedConfig() {
    Nolvane::AppConfig config;
    config.welcomePageId = QStringLiteral("WelcomeViewController");
    config.headerBackground = QColor(0x24, 0x34, 0x47);
    return config;
}

// Runs the main thread's queued work (the observers' deliveries) until `condition` holds.
template <typename Condition> bool eventually(Condition condition) {
    return TestSupport::waitUntil(condition, [&] {
        QCoreApplication::processEvents();
        if (!condition()) {
            QThread::msleep(1);
        }
    });
}

inline void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

class AppTestBed : public ::testing::Test {
protected:
    void SetUp() override {
        Nolvane::registerAppScenes();
        Nolvane::AppConfigUtils::overrideConfig(shippedConfig());
        emptyRegistry();
    }
    void TearDown() override {
        Nolvane::Menu::clear();
        emptyRegistry();
        settle();
        Nolvane::AppConfigUtils::overrideConfig(std::nullopt);
    }

    static void emptyRegistry() { NvKit::NvDeviceList::removeUnconecteHidDevice({}); }

    static void setCustomizeSwitch(bool on) {
        auto config = shippedConfig();
        config.customize = on;
        Nolvane::AppConfigUtils::overrideConfig(config);
    }

    // Plugs an emulated device in and lets discovery find it, as a hot-plug event would.
    std::shared_ptr<DeviceEmulator> plug(const std::string& modelName, const Plinthkit::Bytes& functions) {
        DeviceState state;
        state.identity.modelName = modelName;
        state.identity.productName = "Product of " + modelName;
        state.supportFunctionReply = functions;
        return plug(std::make_shared<DeviceEmulator>(state));
    }

    std::shared_ptr<DeviceEmulator> plug(std::shared_ptr<DeviceEmulator> device) {
        bus.plug(device);
        connected();
        return device;
    }

    // The hot-plug event of a HID device that arrived (or came back).
    static void connected() {
        NvKit::StHidDeviceManager::defaultManager().hidDeviceConnected(
            {QStringLiteral("HidDeviceConnected"), {}});
    }

    void unplug(const std::shared_ptr<DeviceEmulator>& device) {
        bus.unplug(device);
        NvKit::StHidDeviceManager::defaultManager().hidDeviceDisconnected(
            {QStringLiteral("HidDeviceDisconnected"), {}});
    }

    static void post(const QString& name, const QVariantMap& userInfo = {}) {
        Plinthkit::NotificationCenter::defaultCenter().post(name, userInfo);
    }

    const Plinthkit::Override<NvUsbKit::HidDataSettings> quickReads =
        NvUsbKit::HidDataBaseUtils::settings().overrideWith({200ms, 64});
    const Plinthkit::Override<NvKit::NvStHidDeviceSettings> quickReboots =
        NvKit::NvStHidDevice::settings().overrideWith({2ms, 2000, 201});
    Emulator::EmulatorTransport bus;
};

} // namespace AppTest
