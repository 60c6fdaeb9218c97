/*
 * Runs full exchanges against an in-process device emulator plugged into an emulator transport.
 * The fixture plugs one emulated device, opens it by the path the bus returns, and shortens the
 * data settings so time-outs pass quickly. Emulator faults then make the device stay silent, reply
 * late, send bad reports or leave. The tests check what `read`, `write` and `exchange` return in
 * each case, and that the next exchange still works.
 */
#include "Emulator/DeviceEmulator.h"
#include "Emulator/EmulatorTransport.h"
#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"
#include "NvUsbKit/Source/Hid/Utils/HidPackBaseUtils.h"

#include <gtest/gtest.h>
#include <thread>

namespace NvUsbKit {
namespace {

using Emulator::DeviceEmulator;
using Emulator::DeviceState;
using Emulator::Fault;
using Plinthkit::Bytes;

// Copies the payload so it can be compared with `EXPECT_EQ`.
Bytes payloadOf(const HidPack& pack) {
    return Bytes(pack.data().begin(), pack.data().end());
}

class HidExchange : public ::testing::Test {
protected:
    void SetUp() override {
        DeviceState state;
        state.identity.lcdWidth = 128;
        state.identity.lcdHeight = 64;
        // The model id comes back as the payload bytes 0x03, 0x02 (low byte first) in the tests
        // below.
        state.identity.modelId = 0x0203;
        device = std::make_shared<DeviceEmulator>(state);
        path = bus.plug(device);
        handle = HidPackBaseUtils::open(path);
        ASSERT_TRUE(handle);
    }
    // The 20 ms override lasts as long as the fixture, so the no-reply cases take about 20 ms
    // each.
    const Plinthkit::Override<HidDataSettings> quick =
        HidDataBaseUtils::settings().overrideWith({std::chrono::milliseconds(20)});
    // Declared before `handle`, so members are destroyed in reverse order and the handle goes
    // before the bus.
    Emulator::EmulatorTransport bus;
    std::shared_ptr<DeviceEmulator> device;
    std::string path;
    HidHandlePtr handle;
};

TEST_F(HidExchange, RequestAndReply) {
    // Only the HID device is plugged, so the HID identity lists exactly one device and the DFU
    // identity lists none.
    const auto listed = HidPackBaseUtils::enumHid(UsbDefination::stHidIdentify);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, path);
    EXPECT_TRUE(HidPackBaseUtils::enumHid(UsbDefination::stDfuIdentify).empty());

    const auto size = HidPackBaseUtils::read(HidPack::readDeviceLcdSize(), handle);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->command(), HidCommand::readDeviceLcdSize);
    // 128 and 64 from the fixture, each sent as two bytes with the low byte first.
    EXPECT_EQ(payloadOf(*size), (Bytes{128, 0, 64, 0}));

    // The reset is written without waiting for a reply.
    EXPECT_TRUE(HidPackBaseUtils::write(HidPack::resetDeviceToBootloader(), handle));
    // The device saw both requests in order, so the write really went out.
    EXPECT_EQ(device->requestCommands(),
              (std::vector<HidCommand>{HidCommand::readDeviceLcdSize, HidCommand::resetDevice}));

    HidPackBaseUtils::close(handle);
    // `close` also clears the caller's pointer, and the emulator then counts no open handles.
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(bus.openHandles(device), 0);
    EXPECT_FALSE(HidPackBaseUtils::open("/dev/no-such-node"));
}

TEST_F(HidExchange, SilentDeviceTimesOutAndTheNextExchangeWorks) {
    // The fault arguments are passed to the emulator as given.
    device->addFault({Fault::noReply, 0x01, 0x03});
    EXPECT_FALSE(HidPackBaseUtils::read(HidPack::readDeviceLcdSize(), handle));
    // A plain read afterwards finds nothing either, so no report is left over.
    EXPECT_FALSE(HidPackBaseUtils::read(handle));
    // The next request is answered normally; silence does not spoil the handle.
    const auto id = HidPackBaseUtils::read(HidPack::readDeviceModelId(), handle);
    ASSERT_TRUE(id);
    EXPECT_EQ(payloadOf(*id), (Bytes{0x03, 0x02}));
}

// Only a request that got no report at all within the time-out is silence: a report that is no frame, a
// device that left and a write that never went out end at once.
TEST_F(HidExchange, SilenceIsNoReportWithinTheTimeOut) {
    struct Case {
        const char* what;
        std::optional<Fault> fault;
        bool silent;
        bool reply;
    };
    // Only no reply and a reply later than the time-out count as silence; bad reports and a
    // vanished device return at once with `silent` false.
    const Case cases[] = {
        {"a reply", std::nullopt, false, true},
        {"no reply", Fault::noReply, true, false},
        {"a late reply", Fault::lateReply, true, false},
        {"a bad CRC", Fault::badCrc, false, false},
        {"a short report", Fault::shortReport, false, false},
        {"garbage", Fault::garbage, false, false},
        {"the device leaves", Fault::vanish, false, false},
    };
    for (const auto& c : cases) {
        // Faults are cleared before each case so that only this case's fault applies.
        device->clearFaults();
        if (c.fault) {
            device->addFault({*c.fault, 0x01, 0x05});
        }
        const auto answer = HidPackBaseUtils::exchange(HidPack::readDeviceModelId(), handle);
        EXPECT_EQ(answer.silent, c.silent) << c.what;
        EXPECT_EQ(answer.reply.has_value(), c.reply) << c.what;
    }
    // The device has left: nothing is written, and that is no silence either.
    EXPECT_FALSE(HidPackBaseUtils::exchange(HidPack::readDeviceModelId(), handle).silent);
    EXPECT_FALSE(HidPackBaseUtils::exchange(HidPack::readDeviceModelId(), nullptr).silent);
}

// A reply that comes after its reader gave up must not be taken as the answer to the next request.
TEST_F(HidExchange, LateReplyIsDrainedBeforeTheNextRequest) {
    device->addFault({Fault::lateReply, 0x01, 0x03, 1, 2});
    EXPECT_FALSE(HidPackBaseUtils::read(HidPack::readDeviceLcdSize(), handle));
    // The late LCD reply is waiting when this request goes out; `write` drains it first, so the
    // reply that comes back is the model id.
    const auto id = HidPackBaseUtils::read(HidPack::readDeviceModelId(), handle);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->command(), HidCommand::readDeviceModelId);

    // The late reply really was there: reading without a new request picks it up.
    EXPECT_FALSE(HidPackBaseUtils::read(HidPack::readDeviceLcdSize(), handle));
    // `read(handle)` writes nothing and so drains nothing, and the late reply is what it returns.
    const auto late = HidPackBaseUtils::read(handle);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->command(), HidCommand::readDeviceLcdSize);
}

TEST_F(HidExchange, GarbageRepliesGiveNoPack) {
    for (const Fault fault : {Fault::badCrc, Fault::shortReport, Fault::wrongLength, Fault::garbage}) {
        device->clearFaults();
        device->addFault({fault, 0x01, 0x05});
        // Each malformed reply gives no pack, and the next exchange gets one, so a bad report
        // leaves the link usable.
        EXPECT_FALSE(HidPackBaseUtils::read(HidPack::readDeviceModelId(), handle)) << int(fault);
        EXPECT_TRUE(HidPackBaseUtils::read(HidPack::readDeviceModelId(), handle)) << int(fault);
    }
}

TEST_F(HidExchange, OversizedFrameIsNeverWritten) {
    // 54 payload bytes cannot be framed in one report, so `write` fails before sending anything;
    // the emulator confirms it got no request, malformed or otherwise.
    EXPECT_FALSE(HidPackBaseUtils::write(HidPack::writeFlash(0, Bytes(54, 0xAB)), handle));
    EXPECT_FALSE(HidPackBaseUtils::read(HidPack::writeFlash(0, Bytes(54, 0xAB)), handle));
    EXPECT_TRUE(device->requests().empty());
    EXPECT_EQ(device->malformedRequests(), 0u);
    // 53 bytes fit, and the device acknowledges them.
    EXPECT_TRUE(HidPackBaseUtils::read(HidPack::writeFlash(0, Bytes(53, 0xAB)), handle)->isAck());
}

TEST_F(HidExchange, DeviceVanishingOnARequest) {
    device->addFault({Fault::vanish, 0x01, 0x03});
    EXPECT_FALSE(HidPackBaseUtils::read(HidPack::readDeviceLcdSize(), handle));
    // Once the device has gone, writes fail, reads give nothing, and enumeration no longer lists
    // it.
    EXPECT_FALSE(HidPackBaseUtils::write(HidPack::readDeviceModelId(), handle));
    EXPECT_FALSE(HidPackBaseUtils::read(handle));
    EXPECT_TRUE(HidPackBaseUtils::enumHid(UsbDefination::stHidIdentify).empty());
}

// Unplugging while a read waits ends the read with no pack, long before its time-out.
TEST_F(HidExchange, DeviceVanishingWhileAReadWaits) {
    // A ten-minute time-out, so only the unplug can end the read within the test's run.
    const auto slow = HidDataBaseUtils::settings().overrideWith({std::chrono::minutes(10)});
    device->addFault({Fault::noReply, 0x01, 0x03});
    std::thread unplugger([this] {
        // Spins until the request has reached the device, so the unplug happens while the read is
        // waiting.
        while (device->requests().empty()) {
            std::this_thread::yield();
        }
        bus.unplug(device);
    });
    EXPECT_FALSE(HidPackBaseUtils::read(HidPack::readDeviceLcdSize(), handle));
    unplugger.join();
}

} // namespace
} // namespace NvUsbKit
