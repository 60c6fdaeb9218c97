#pragma once

// What the registry tests share: devices made without a bus, a recorder of the connected-state
// notification, the log items written meanwhile, and a registry emptied before each test (the registry is
// process-wide).

#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Model/Device/NvDfuDevice.h"
#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "NvKit/Source/Model/GlobelModel.h"
#include "NvKit/Source/Model/NotificationNames.h"
#include "NvKit/Source/Utils/LogUtils.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"

#include <QCoreApplication>
#include <QStringList>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace RegistryTest {

using namespace NvKit;

// A HID device with these functions and limits, without a handle.
inline NvStHidDevicePtr hidDeviceWith(NvDeviceFunction functions, NvDeviceMaxMinParameter limits) {
    return std::make_shared<NvStHidDevice>(
        nullptr, NvDeviceState::app, 7, QStringLiteral("1-2:1.0"), QSizeF(128, 32), QStringLiteral("EMU-1"),
        QStringLiteral("Emulated"), 0, HidDeviceType::stHid, functions, limits);
}

// A HID device as identification would make it, without a handle.
inline NvStHidDevicePtr hidDevice(const QString& path, unsigned companyId = 0,
                                  const QString& modelName = QStringLiteral("EMU-1")) {
    return std::make_shared<NvStHidDevice>(nullptr, NvDeviceState::app, 0x0101, path, QSizeF(128, 32),
                                           modelName, QStringLiteral("Emulated vaporiser"), companyId,
                                           HidDeviceType::stHid, NvDeviceFunction::allFalse(),
                                           NvDeviceMaxMinParameter::defaultValue());
}

inline QString listingLine(const QString& path, int alt = 0) {
    return QStringLiteral(R"(Found DFU: [0483:df11] ver=0d87, devnum=12, cfg=1, intf=0, path="%1", alt=%2, )"
                          R"(name="@Internal Flash  /0x08000000/064*0002Kg", serial="205F32753436")")
        .arg(path)
        .arg(alt);
}

inline std::shared_ptr<NvDfuDevice> dfuDevice(const QString& path) {
    auto device = NvDfuDevice::fromLine(listingLine(path));
    EXPECT_NE(device, nullptr);
    return device;
}

// Every "state" the connected-state notification carried while it lived, in order.
class StateRecorder {
public:
    StateRecorder() {
        id = Plinthkit::NotificationCenter::defaultCenter().addObserver(
            NotificationNames::deviceConnectedStateChangeNotificationName,
            Plinthkit::NotificationCenter::Delivery::postingThread, [this](const Plinthkit::Notification& n) {
                std::lock_guard guard(lock);
                seen.push_back(n.userInfo.value(QStringLiteral("state")).toBool());
            });
    }
    ~StateRecorder() { Plinthkit::NotificationCenter::defaultCenter().removeObserver(id); }
    StateRecorder(const StateRecorder&) = delete;
    StateRecorder& operator=(const StateRecorder&) = delete;

    std::vector<bool> states() const {
        std::lock_guard guard(lock);
        return seen;
    }

private:
    Plinthkit::NotificationCenter::ObserverId id = 0;
    mutable std::mutex lock;
    std::vector<bool> seen;
};

// The messages of the log items added since the last call.
inline QStringList takeLogs() {
    QStringList messages;
    while (auto item = LogUtils::logs().take(0)) {
        messages << item->message;
    }
    return messages;
}

inline void emptyRegistry() {
    NvDeviceList::removeUnconecteHidDevice({});
    NvDeviceList::removeUnconecteDfuDevice(QString());
    ASSERT_TRUE(NvDeviceList::devices().empty()) << "a device that is still rebooting was left listed";
}

class RegistryTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        emptyRegistry();
        GlobelModel::setApplicationId(QString());
        takeLogs();
        recorder = std::make_unique<StateRecorder>();
    }
    void TearDown() override {
        recorder.reset();
        emptyRegistry();
        GlobelModel::setApplicationId(QString());
    }

    std::vector<bool> states() const { return recorder->states(); }

    std::unique_ptr<StateRecorder> recorder;
};

// For the pages and editors that follow the current device: the registry is empty before and after each
// test, and a device made current has its notification delivered.
class CurrentDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { emptyRegistry(); }
    void TearDown() override {
        emptyRegistry();
        QCoreApplication::processEvents();
    }
    static void connectDevice(const NvIDevicePtr& device) {
        ASSERT_TRUE(NvDeviceList::add(device));
        QCoreApplication::processEvents();
    }
};

} // namespace RegistryTest
