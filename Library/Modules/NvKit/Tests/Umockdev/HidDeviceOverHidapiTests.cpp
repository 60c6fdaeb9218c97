// The HID device through the real hidapi and the real hot-plug monitor, on mock hidraw nodes answered by
// the device emulator.
#include "Emulator/DeviceEmulator.h"
#include "Emulator/DeviceMemory.h"
#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"
#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"
#include "NvUsbKit/Source/Hid/Utils/HidPackBaseUtils.h"
#include "NvUsbKit/Source/UsbMoniter/UsbMoniter.h"
#include "Patience.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"
#include "ReenumeratingDevice.h"
#include "UmockdevHarness.h"

#include <QImage>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace NvKit {
namespace {

using namespace std::chrono_literals;
using Emulator::DeviceEmulator;
using Emulator::DeviceState;
using NolvaneTest::MockHidDevice;
using NolvaneTest::UmockdevHarness;
using NvUsbKit::HidCommand;

class HidDeviceOverHidapi : public ::testing::Test {
protected:
    void TearDown() override { bus.unplugAll(); }

    const Plinthkit::Override<NvUsbKit::HidDataSettings> quickReads =
        NvUsbKit::HidDataBaseUtils::settings().overrideWith({TestSupport::patient(500ms), 64});
    const Plinthkit::Override<NvStHidDeviceSettings> quickReboots =
        NvStHidDevice::settings().overrideWith({TestSupport::patient(50ms), 30, 201});

    static MockHidDevice nodeAt(int hidraw) {
        MockHidDevice mock;
        mock.port = "1-3";
        mock.hidrawNumber = hidraw;
        return mock;
    }

    // Waits (bounded) until the device has received `count` requests of `command`.
    static bool waitForRequests(DeviceEmulator& device, HidCommand command, std::size_t count) {
        return TestSupport::waitUntil(
            [&] {
                const auto sent = device.requestCommands();
                return static_cast<std::size_t>(std::count(sent.begin(), sent.end(), command)) >= count;
            },
            [] { std::this_thread::sleep_for(1ms); });
    }

    UmockdevHarness& bus = UmockdevHarness::shared();
};

// The callback runs on the thread that posts the notification. It therefore writes `identified`
// and `done` under `lock` and wakes the test thread, which is blocked in `wait_for` below.
TEST_F(HidDeviceOverHidapi, ADevicePluggedInIsIdentifiedOnTheMonitorsThread) {
    auto device = std::make_shared<DeviceEmulator>();
    std::mutex lock;
    std::condition_variable changed;
    NvStHidDevicePtr identified;
    bool done = false;
    auto& center = Plinthkit::NotificationCenter::defaultCenter();
    const auto observer = center.addObserver(
        NvUsbKit::UsbMoniter::hidDeviceConnectedNotification,
        Plinthkit::NotificationCenter::Delivery::postingThread, [&](const Plinthkit::Notification& n) {
            // The device is opened inside the callback, from the path carried in the
            // notification's `userInfo`. That open is what has to succeed on the monitor's thread.
            auto hid = HidUtils::getDevice(n.userInfo.value("path").toString().toStdString());
            std::lock_guard guard(lock);
            identified = std::move(hid);
            done = true;
            changed.notify_all();
        });
    // The monitor is started before the node is plugged, so the plug happens while the monitor is
    // watching.
    NvUsbKit::UsbMoniter::initMoniter();
    const auto id = bus.plugHid(nodeAt(4), UmockdevHarness::emulating(device));
    {
        std::unique_lock guard(lock);
        // The wait is bounded by `patient(30s)`. If no notification comes, `done` stays false and
        // `identified` stays null, so `ASSERT_TRUE` below fails instead of the test hanging.
        changed.wait_for(guard, TestSupport::patient(30s), [&] { return done; });
    }
    // The monitor is stopped and the observer removed before the asserts, because a failing
    // `ASSERT_TRUE` returns from the test and would skip them.
    NvUsbKit::UsbMoniter::stopMoniter();
    center.removeObserver(observer);

    ASSERT_TRUE(identified);
    // The device's path is the harness's stable key for the plug, not the hidraw node it sits on.
    EXPECT_EQ(identified->path(), QString::fromStdString(bus.stableKey(id)));
    EXPECT_EQ(identified->modelName(), QStringLiteral("EMU-1"));
    EXPECT_EQ(identified->lcdSize(), QSizeF(128, 32));
    EXPECT_EQ(identified->state(), NvDeviceState::app);
    // Identification makes exactly nine requests to the emulator.
    EXPECT_EQ(device->requestCommands().size(), 9u);
}

TEST_F(HidDeviceOverHidapi, AfterAResetTheDeviceIsFoundAgainOnItsNewNode) {
    auto device = std::make_shared<DeviceEmulator>();
    // `id` is captured by reference in the reboot task and reassigned there. `bus.node(id)` below
    // reads the new value only because `reboot.get()` has waited for the task to finish.
    auto id = bus.plugHid(nodeAt(2), UmockdevHarness::emulating(device));
    const auto hid = HidUtils::getDevice(bus.stableKey(id));
    ASSERT_TRUE(hid);

    // The device acts out its reboot: it leaves on the reset and comes back on another node.
    auto reboot = std::async(std::launch::async, [&] {
        // If no reset request arrives within the bound, the task returns false without unplugging,
        // and `ASSERT_TRUE(reboot.get())` fails.
        if (!waitForRequests(*device, HidCommand::resetDevice, 1)) {
            return false;
        }
        // The same emulator is plugged back after a 120 ms gap at hidraw 7 instead of 2, on the
        // same port "1-3". So only the node number changes.
        bus.unplug(id);
        std::this_thread::sleep_for(120ms);
        id = bus.plugHid(nodeAt(7), UmockdevHarness::emulating(device));
        return true;
    });
    // `setTo` runs on the test thread while the task runs. It sends the reset and must then reach
    // the device again on its new node.
    EXPECT_TRUE(hid->setTo(NvDeviceState::bootloader));
    ASSERT_TRUE(reboot.get());
    EXPECT_EQ(hid->state(), NvDeviceState::bootloader);
    EXPECT_FALSE(hid->isRebooting());
    EXPECT_EQ(bus.node(id), "/dev/hidraw7");
    // The handle it holds now talks to the new node.
    EXPECT_EQ(HidUtils::getState(hid->handle()), NvDeviceState::bootloader);
}

// A device back at its path whose mode requests each wait out hidapi's read time-out: the search ends at the
// third of them instead of polling on for thirty read time-outs.
TEST_F(HidDeviceOverHidapi, ADeviceBackOnANewNodeThatDoesNotAnswerIsGivenUpAfterThreePolls) {
    auto device = std::make_shared<DeviceEmulator>();
    // `seenNodes()` reports 2 below: the node the device starts on and the one it comes back on
    // after the reset.
    NolvaneTest::ReenumeratingDevice plugged(device);
    const auto hid = HidUtils::getDevice(plugged.stableKey());
    ASSERT_TRUE(hid);
    // Every mode request after the one before the reset goes unanswered.
    device->addFault({Emulator::Fault::noReply, 0x00, 0x10, 2, 0});
    // The request log is emptied here, so the comparison below sees only the requests that `setTo`
    // makes.
    device->clearRequests();
    // The switch fails, and the device is left in app state and not rebooting.
    EXPECT_FALSE(hid->setTo(NvDeviceState::bootloader));
    EXPECT_FALSE(hid->isRebooting());
    EXPECT_EQ(hid->state(), NvDeviceState::app);
    EXPECT_EQ(plugged.seenNodes().size(), 2u);
    // Five requests in all: one mode read, the reset, then three unanswered mode reads, after
    // which the search stops.
    const std::vector<HidCommand> expected = {HidCommand::readDeviceMode, HidCommand::resetDevice,
                                              HidCommand::readDeviceMode, HidCommand::readDeviceMode,
                                              HidCommand::readDeviceMode};
    EXPECT_EQ(device->requestCommands(), expected);
}

TEST_F(HidDeviceOverHidapi, ADeviceThatStopsAnsweringTheParameterStartIsAskedThreeTimes) {
    auto device = std::make_shared<DeviceEmulator>();
    // The memory is installed before the plug. Its start counter below shows how many of the
    // unanswered requests still reached it.
    const auto memory = Emulator::DeviceMemory::install(*device);
    const auto id = bus.plugHid(nodeAt(5), UmockdevHarness::emulating(device));
    const auto hid = HidUtils::getDevice(bus.stableKey(id));
    ASSERT_TRUE(hid);
    // The current parameters are read first, so that a valid record is written back.
    auto parameter = hid->readParas().result();
    ASSERT_TRUE(parameter);
    device->addFault({Emulator::Fault::noReply, 0x11, 0x01, 1, 0});
    device->clearRequests();
    const auto error = NvError::failureOf(hid->writeParas(parameter));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, StHidParameterHandleError::writeParameterStartFailed);
    // Three start requests and nothing more: the write never gets past its start step.
    EXPECT_EQ(device->requestCommands(), std::vector<HidCommand>(3, HidCommand::writeParameterStart));
    // The memory counted all three starts, so the fault suppresses the replies, not the requests.
    EXPECT_EQ(memory->parameters().starts, 3);
}

TEST_F(HidDeviceOverHidapi, UnpluggingInTheMiddleOfAPictureWriteEndsItWithTheSectionThatFailed) {
    auto device = std::make_shared<DeviceEmulator>();
    const auto memory = Emulator::DeviceMemory::install(*device);
    auto id = bus.plugHid(nodeAt(3), UmockdevHarness::emulating(device));
    auto hid = HidUtils::getDevice(bus.stableKey(id));
    ASSERT_TRUE(hid);
    // Fills every picture of `target` with a white 128×32 image. A `darkColumn` of -1 leaves every
    // image all white; any column from 0 up is drawn black over all 32 rows.
    const auto paint = [](NvStHidDevice& target, int darkColumn) {
        for (const auto& item : target.pictures()) {
            QImage image(128, 32, QImage::Format_RGB888);
            image.fill(Qt::white);
            if (darkColumn >= 0) {
                for (int row = 0; row < 32; ++row) {
                    image.setPixelColor(darkColumn, row, Qt::black);
                }
            }
            item->setCvImage(NvCvImage::fromImage(image));
        }
    };
    paint(*hid, -1);

    // The unplug happens once 30 requests of that command have been made, in the middle of the
    // write. The task returns whether that count was reached.
    auto unplug = std::async(std::launch::async, [&] {
        const bool reached = waitForRequests(*device, HidCommand{0x07, 0x00}, 30);
        bus.unplug(id);
        return reached;
    });
    const auto error = NvError::failureOf(hid->writeImage());
    ASSERT_TRUE(unplug.get());
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, StHidImageHandleError::writeImageError);
    // With 30 section requests counted from 0, the failing section is at least 29, and it lies
    // below the 110 sections of a whole write. A missing section fails both checks, through
    // `value_or(-1)` and `value_or(999)`.
    EXPECT_GE(error->section().value_or(-1), 29);
    EXPECT_LT(error->section().value_or(999), 110);
    EXPECT_EQ(device->requestCommands().back(), (HidCommand{0x07, 0x00})); // no picture final

    // Plugged in again, the device takes the next write from its first section on and shows just that.
    id = bus.plugHid(nodeAt(3), UmockdevHarness::emulating(device));
    // A new device object is fetched for the node plugged in again, and the second write goes
    // through it.
    hid = HidUtils::getDevice(bus.stableKey(id));
    ASSERT_TRUE(hid);
    paint(*hid, 9);
    EXPECT_EQ(NvError::failureOf(hid->writeImage()), std::nullopt);
    // The memory counts all 110 sections, the same total the bound above uses.
    EXPECT_EQ(memory->sectionsWritten(), 110);
    // Each picture is four pages of 128 columns; column 9 is dark in every page.
    Plinthkit::Bytes expected(12 * 512, 0x00);
    for (std::size_t picture = 0; picture < 12; ++picture) {
        for (std::size_t page = 0; page < 4; ++page) {
            expected[picture * 512 + page * 128 + 9] = 0xFF;
        }
    }
    // White comes out as 0x00 and the dark column as 0xFF. Nothing of the interrupted all-white
    // write is left in the stream.
    EXPECT_EQ(device->snapshot().pictureStream, expected);
}

} // namespace
} // namespace NvKit
