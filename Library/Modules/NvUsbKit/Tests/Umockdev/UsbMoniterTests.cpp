#include "NvUsbKit/Source/UsbMoniter/UsbMoniter.h"
#include "Patience.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"
#include "UmockdevHarness.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <vector>

using NolvaneTest::MockHidDevice;
using NolvaneTest::MockUsbDevice;
using NolvaneTest::UmockdevHarness;
using NvUsbKit::UsbMoniter;
using Plinthkit::Notification;
using Plinthkit::NotificationCenter;

namespace {

struct Seen {
    QString name;
    QString path;
    QString node;
    std::string thread;
};

// Records the monitors' notifications as they are posted, on the monitors' threads.
class UsbMoniterTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& center = NotificationCenter::defaultCenter();
        for (const QString& name :
             {UsbMoniter::usbDeviceConnectedNotification, UsbMoniter::usbDeviceDisconnectedNotification,
              UsbMoniter::hidDeviceConnectedNotification, UsbMoniter::hidDeviceDisconnectedNotification}) {
            observers.push_back(center.addObserver(name, NotificationCenter::Delivery::postingThread,
                                                   [this](const Notification& n) { record(n); }));
        }
    }

    void TearDown() override {
        UsbMoniter::stopMoniter();
        for (const auto id : observers) {
            NotificationCenter::defaultCenter().removeObserver(id);
        }
        bus.unplugAll();
    }

    void record(const Notification& n) {
        char thread[32] = {};
        pthread_getname_np(pthread_self(), thread, sizeof thread);
        std::lock_guard guard(lock);
        seen.push_back(
            {n.name, n.userInfo.value("path").toString(), n.userInfo.value("node").toString(), thread});
        changed.notify_all();
    }

    // Waits (bounded, so a missing notification fails instead of hanging) until `name` came for `path`.
    Seen waitFor(const QString& name, const QString& path) {
        std::unique_lock guard(lock);
        const Seen* found = nullptr;
        changed.wait_for(guard, TestSupport::patient(std::chrono::seconds(30)), [&] {
            for (const auto& s : seen) {
                if (s.name == name && s.path == path) {
                    found = &s;
                    return true;
                }
            }
            return false;
        });
        if (found == nullptr) {
            ADD_FAILURE() << "no " << name.toStdString() << " for " << path.toStdString();
            return {};
        }
        return *found;
    }

    std::vector<Seen> all() {
        std::lock_guard guard(lock);
        return seen;
    }

    UmockdevHarness& bus = UmockdevHarness::shared();
    std::vector<NotificationCenter::ObserverId> observers;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Seen> seen;
};

MockHidDevice hidAt(const std::string& port, int hidraw, std::uint16_t pid = 0x5750) {
    MockHidDevice device;
    device.port = port;
    device.hidrawNumber = hidraw;
    device.pid = pid;
    return device;
}

MockUsbDevice usbAt(const std::string& port, std::uint16_t pid = 0xDF11) {
    MockUsbDevice device;
    device.port = port;
    device.pid = pid;
    return device;
}

TEST_F(UsbMoniterTest, DevicesAttachedBeforeTheStartAreReportedEachOnItsMonitorsThread) {
    bus.plugHid(hidAt("1-4", 0), UmockdevHarness::echo());
    bus.plugUsb(usbAt("1-5"));

    UsbMoniter::initMoniter();

    const Seen hid = waitFor(UsbMoniter::hidDeviceConnectedNotification, "1-4:1.0");
    EXPECT_EQ(hid.node, "/dev/hidraw0");
    EXPECT_EQ(hid.thread, "UsbMoniter.hid");
    const Seen dfu = waitFor(UsbMoniter::usbDeviceConnectedNotification, "1-5");
    EXPECT_EQ(dfu.thread, "UsbMoniter.dfu");
}

TEST_F(UsbMoniterTest, StartingReturnsAtOnceAndASecondStartChangesNothing) {
    bus.plugHid(hidAt("1-4", 0), UmockdevHarness::echo());
    // The first report of the present device holds its monitor until the caller is back from the start:
    // a start that waited for the monitors would never return.
    std::promise<void> started;
    auto released = started.get_future().share();
    std::atomic<bool> heldUntilReleased{false};
    const auto holder = NotificationCenter::defaultCenter().addObserver(
        UsbMoniter::hidDeviceConnectedNotification, NotificationCenter::Delivery::postingThread,
        [released, &heldUntilReleased](const Notification&) {
            heldUntilReleased = released.wait_for(TestSupport::patient(std::chrono::seconds(30))) ==
                                std::future_status::ready;
        });

    UsbMoniter::initMoniter();
    UsbMoniter::initMoniter();
    started.set_value();
    waitFor(UsbMoniter::hidDeviceConnectedNotification, "1-4:1.0");
    UsbMoniter::stopMoniter();
    NotificationCenter::defaultCenter().removeObserver(holder);

    EXPECT_TRUE(heldUntilReleased);
    EXPECT_EQ(all().size(), 1U) << "each device is reported once, however often monitoring is started";
}

// DFU first: the HID monitor starts once the DFU monitor has reported the devices already attached, so
// the two never read the device tree at the same time (the mock bus loses devices when they do).
TEST_F(UsbMoniterTest, TheHidMonitorStartsOnceTheDfuMonitorHasReportedTheAttachedDevices) {
    bus.plugHid(hidAt("1-4", 0), UmockdevHarness::echo());
    bus.plugUsb(usbAt("1-5"));
    // Holds the DFU device's report for a while: long enough for a HID monitor already running to report.
    bool hidReportedMeanwhile = false;
    const auto holder = NotificationCenter::defaultCenter().addObserver(
        UsbMoniter::usbDeviceConnectedNotification, NotificationCenter::Delivery::postingThread,
        [this, &hidReportedMeanwhile](const Notification&) {
            std::unique_lock guard(lock);
            hidReportedMeanwhile = changed.wait_for(guard, std::chrono::milliseconds(500), [&] {
                return std::any_of(seen.begin(), seen.end(), [](const Seen& s) {
                    return s.name == UsbMoniter::hidDeviceConnectedNotification;
                });
            });
        });

    UsbMoniter::initMoniter();
    waitFor(UsbMoniter::hidDeviceConnectedNotification, "1-4:1.0");
    UsbMoniter::stopMoniter();
    NotificationCenter::defaultCenter().removeObserver(holder);

    EXPECT_FALSE(hidReportedMeanwhile);
    const auto reports = all();
    ASSERT_EQ(reports.size(), 2U);
    EXPECT_EQ(reports[0].name, UsbMoniter::usbDeviceConnectedNotification);
}

TEST_F(UsbMoniterTest, ArrivalsAndRemovalsOfBothIdentitiesAreReportedAndOthersIgnored) {
    UsbMoniter::initMoniter();
    // A device of another identity of each kind comes and goes first; the wanted ones come after it, so
    // once their notifications are in, the other ones would have been too.
    const auto otherHid = bus.plugHid(hidAt("2-1", 1, 0x5751), UmockdevHarness::echo());
    const auto otherUsb = bus.plugUsb(usbAt("2-2", 0xDF12));
    // The monitors may still be starting: a device that arrives meanwhile is reported by the start-up scan
    // or by its event, once either way.
    const auto hid = bus.plugHid(hidAt("1-4.2", 3), UmockdevHarness::echo());
    const auto dfu = bus.plugUsb(usbAt("1-7"));
    waitFor(UsbMoniter::hidDeviceConnectedNotification, "1-4.2:1.0");
    waitFor(UsbMoniter::usbDeviceConnectedNotification, "1-7");

    bus.unplug(otherHid);
    bus.unplug(otherUsb);
    bus.unplug(hid);
    bus.unplug(dfu);
    const Seen hidGone = waitFor(UsbMoniter::hidDeviceDisconnectedNotification, "1-4.2:1.0");
    EXPECT_EQ(hidGone.node, "/dev/hidraw3");
    waitFor(UsbMoniter::usbDeviceDisconnectedNotification, "1-7");

    // The HID device's own USB device (0483:5750) is no DFU device either.
    std::vector<std::pair<QString, QString>> got;
    for (const auto& s : all()) {
        got.emplace_back(s.name, s.path);
    }
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<QString, QString>> expected{
        {UsbMoniter::hidDeviceConnectedNotification, "1-4.2:1.0"},
        {UsbMoniter::hidDeviceDisconnectedNotification, "1-4.2:1.0"},
        {UsbMoniter::usbDeviceConnectedNotification, "1-7"},
        {UsbMoniter::usbDeviceDisconnectedNotification, "1-7"},
    };
    EXPECT_EQ(got, expected);
}

TEST_F(UsbMoniterTest, AReplugIsReportedAsANewConnection) {
    UsbMoniter::initMoniter();
    const auto first = bus.plugHid(hidAt("1-4", 0), UmockdevHarness::echo());
    waitFor(UsbMoniter::hidDeviceConnectedNotification, "1-4:1.0");
    bus.unplug(first);
    waitFor(UsbMoniter::hidDeviceDisconnectedNotification, "1-4:1.0");
    bus.plugHid(hidAt("1-4", 1), UmockdevHarness::echo());

    std::unique_lock guard(lock);
    changed.wait_for(guard, TestSupport::patient(std::chrono::seconds(30)), [&] { return seen.size() >= 3; });
    ASSERT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen[2].name, UsbMoniter::hidDeviceConnectedNotification);
    EXPECT_EQ(seen[2].path, "1-4:1.0");
    EXPECT_EQ(seen[2].node, "/dev/hidraw1");
}

} // namespace
