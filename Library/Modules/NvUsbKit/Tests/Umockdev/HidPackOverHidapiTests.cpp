/*
 * Sends HidPack requests through hidapi to a mocked HID node whose replies come from a device
 * emulator, testing the read path end to end. SetUp plugs one emulated device with a 160 by 80
 * screen, requires enumeration to find exactly that device and opens it; TearDown closes the
 * handle before unplugging. The test checks a reply's command and payload, that an unanswered
 * request gives no pack, and that the emulator logged every request, including the unanswered one.
 */
#include "Emulator/DeviceEmulator.h"
#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"
#include "NvUsbKit/Source/Hid/Utils/HidPackBaseUtils.h"
#include "Patience.h"
#include "UmockdevHarness.h"

#include <gtest/gtest.h>

using Emulator::DeviceEmulator;
using Emulator::DeviceState;
using Emulator::Fault;
using NolvaneTest::MockHidDevice;
using NolvaneTest::UmockdevHarness;
using namespace NvUsbKit;

namespace {

// Frames through the real hidapi on a mock node, answered by the device emulator: what the device layer
// sees on a machine with the device plugged in.
class HidPackOverHidapi : public ::testing::Test {
protected:
    void SetUp() override {
        DeviceState state;
        state.identity.lcdWidth = 160;
        state.identity.lcdHeight = 80;
        device = std::make_shared<DeviceEmulator>(state);
        bus.plugHid(MockHidDevice{}, UmockdevHarness::emulating(device));
        const auto listed = HidPackBaseUtils::enumHid(UsbDefination::stHidIdentify);
        ASSERT_EQ(listed.size(), 1U);
        handle = HidPackBaseUtils::open(listed.front().path);
        ASSERT_NE(handle, nullptr);
    }

    void TearDown() override {
        HidPackBaseUtils::close(handle);
        bus.unplugAll();
    }

    // Held as a member so the 200 ms patience setting stays in force while the test runs.
    const Plinthkit::Override<HidDataSettings> quick =
        HidDataBaseUtils::settings().overrideWith({TestSupport::patient(std::chrono::milliseconds(200))});
    UmockdevHarness& bus = UmockdevHarness::shared();
    std::shared_ptr<DeviceEmulator> device;
    HidHandlePtr handle;
};

TEST_F(HidPackOverHidapi, RequestsGetTheirRepliesAndASilentDeviceGivesNoPack) {
    const auto size = HidPackBaseUtils::read(HidPack::readDeviceLcdSize(), handle);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->command(), HidCommand::readDeviceLcdSize);
    // 160 and 80 come back as two little-endian 16-bit values, width then height.
    EXPECT_EQ(Plinthkit::Bytes(size->data().begin(), size->data().end()), (Plinthkit::Bytes{160, 0, 80, 0}));

    // The fault leaves one request unanswered, so the next readDeviceMode gives nothing and the
    // one after it is answered.
    device->addFault({Fault::noReply, std::nullopt, std::nullopt, 1, 1});
    EXPECT_FALSE(HidPackBaseUtils::read(HidPack::readDeviceMode(), handle));
    const auto mode = HidPackBaseUtils::read(HidPack::readDeviceMode(), handle);
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->command(), HidCommand::readDeviceMode);
    EXPECT_EQ(device->requestCommands(),
              (std::vector<HidCommand>{HidCommand::readDeviceLcdSize, HidCommand::readDeviceMode,
                                       HidCommand::readDeviceMode}));
}

} // namespace
