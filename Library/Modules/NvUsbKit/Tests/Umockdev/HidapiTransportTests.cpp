/*
 * Exercises HidapiTransport against hidraw nodes faked by the mock bus. It covers enumeration
 * filtered by vendor and product id, opening by stable key or by node, report exchange with an
 * echoing device, and a silent device's time-out. It also covers a device unplugged while open or
 * plugged back in on another node. TearDown unplugs every device, so the shared bus starts empty
 * for the next test.
 */
#include "NvUsbKit/Source/Hid/Utils/HidapiTransport.h"
#include "UmockdevHarness.h"

#include <algorithm>
#include <future>
#include <gtest/gtest.h>
#include <optional>

using NolvaneTest::MockHidDevice;
using NolvaneTest::UmockdevHarness;
using NvUsbKit::HidapiTransport;
using Plinthkit::Bytes;

namespace {

class HidapiTransportTest : public ::testing::Test {
protected:
    void TearDown() override { bus.unplugAll(); }

    // A request as the frame layer writes it: the report number 0, then one 64-byte report.
    static Bytes request(std::uint8_t tag) {
        // 65 bytes: index 0 is the report number 0 and indices 1 to 64 are the report, with 0xEE
        // in the last place so an echo that lost its tail would not match.
        Bytes report(65, 0);
        report[1] = 0x7E;
        report[2] = tag;
        report[64] = 0xEE;
        return report;
    }

    UmockdevHarness& bus = UmockdevHarness::shared();
    HidapiTransport transport;
};

// Serial, manufacturer and product are built from the port, so each device's strings differ and
// can be matched back to it.
MockHidDevice deviceAt(const std::string& port, int hidraw, std::uint16_t pid = 0x5750) {
    MockHidDevice device;
    device.port = port;
    device.hidrawNumber = hidraw;
    device.pid = pid;
    device.serial = "SN-" + port;
    device.manufacturer = "Maker " + port;
    device.product = "Product " + port;
    return device;
}

TEST_F(HidapiTransportTest, EnumerationNamesEachDeviceByItsPortWithItsStrings) {
    const MockHidDevice wanted[] = {deviceAt("1-4.2", 3), deviceAt("2-1", 0)};
    for (const auto& device : wanted) {
        bus.plugHid(device, UmockdevHarness::echo());
    }
    // Product id 0x5751, so enumerating for 0x5750 must leave this device out.
    bus.plugHid(deviceAt("1-6", 1, 0x5751), UmockdevHarness::echo());

    const auto listed = transport.enumerate(0x0483, 0x5750);

    ASSERT_EQ(listed.size(), 2U);
    for (const auto& device : wanted) {
        SCOPED_TRACE(device.port);
        const auto it = std::find_if(listed.begin(), listed.end(),
                                     [&](const auto& info) { return info.path == device.port + ":1.0"; });
        ASSERT_NE(it, listed.end());
        EXPECT_EQ(it->vid, 0x0483);
        EXPECT_EQ(it->pid, 0x5750);
        EXPECT_EQ(it->serialNumber, device.serial);
        EXPECT_EQ(it->manufacturerString, device.manufacturer);
        EXPECT_EQ(it->productString, device.product);
    }
}

TEST_F(HidapiTransportTest, OpensByKeyOrByNodeAndExchangesReports) {
    const auto id = bus.plugHid(deviceAt("1-4", 2), UmockdevHarness::echo());
    // Both the stable key and the /dev node must open the same device.
    for (const std::string& path : {bus.stableKey(id), bus.node(id)}) {
        SCOPED_TRACE(path);
        const auto handle = transport.open(path);
        ASSERT_NE(handle, nullptr);
        const Bytes sent = request(0x31);
        ASSERT_TRUE(handle->write(sent));
        const auto reply = handle->read(100, 5000);
        ASSERT_TRUE(reply.has_value());
        // The echo returns the report without the leading report number.
        EXPECT_EQ(*reply, Bytes(sent.begin() + 1, sent.end()));
    }
}

TEST_F(HidapiTransportTest, SilentDeviceGivesAnEmptyReportAfterTheTimeout) {
    const auto id = bus.plugHid(deviceAt("1-4", 0), [](Plinthkit::ByteView) { return std::vector<Bytes>{}; });
    const auto handle = transport.open(bus.stableKey(id));
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(handle->write(request(1)));
    // After the 20 ms time-out a silent device gives a present but empty reply, which differs from
    // nullopt for a failed read.
    const auto reply = handle->read(100, 20);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->empty());
}

TEST_F(HidapiTransportTest, PathsOfNoAttachedDeviceOpenNothing) {
    bus.plugHid(deviceAt("1-4", 0), UmockdevHarness::echo());
    // An unused port, an absent node, an empty path and a port without the interface suffix all
    // open nothing.
    for (const std::string path : {"1-9:1.0", "/dev/hidraw9", "", "1-4"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(transport.open(path), nullptr);
    }
}

TEST_F(HidapiTransportTest, UnplugWhileOpenFailsReadsAndWritesWithoutHanging) {
    const auto id = bus.plugHid(deviceAt("1-4", 0), [](Plinthkit::ByteView) { return std::vector<Bytes>{}; });
    const auto handle = transport.open(bus.stableKey(id));
    ASSERT_NE(handle, nullptr);

    // A read waiting for a reply when the device goes must end with an error, not sit out its time-out
    // and report a silent device.
    auto pending = std::async(std::launch::async, [&] { return handle->read(100, 60000); });
    bus.unplug(id);

    // The read was started with a 60 s time-out, yet it must end with nullopt as soon as the
    // device is gone.
    EXPECT_EQ(pending.get(), std::nullopt);
    EXPECT_FALSE(handle->write(request(2)));
    EXPECT_EQ(handle->read(100, 0), std::nullopt);
    EXPECT_EQ(transport.open(bus.stableKey(id)), nullptr);
}

TEST_F(HidapiTransportTest, ReplugIsFoundUnderTheSameKeyWhateverItsNewNode) {
    // Node 0 replugs at the old hidraw number and node 5 at a new one; the key must be the same
    // either way.
    for (const int newNode : {0, 5}) {
        SCOPED_TRACE(newNode);
        const auto first = bus.plugHid(deviceAt("1-4", 0), UmockdevHarness::echo());
        const std::string key = bus.stableKey(first);
        auto handle = transport.open(key);
        ASSERT_NE(handle, nullptr);
        bus.unplug(first);
        EXPECT_FALSE(handle->write(request(3)));
        // The stale handle is dropped before the device is plugged back in.
        handle.reset();

        const auto second = bus.plugHid(deviceAt("1-4", newNode), UmockdevHarness::echo());
        const auto listed = transport.enumerate(0x0483, 0x5750);
        ASSERT_EQ(listed.size(), 1U);
        EXPECT_EQ(listed.front().path, key);
        handle = transport.open(key);
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(handle->write(request(4)));
        const auto reply = handle->read(100, 5000);
        ASSERT_TRUE(reply.has_value());
        // Index 1 of the reply is the tag, after 0x7E at index 0.
        EXPECT_EQ(reply->at(1), 4);
        bus.unplug(second);
    }
}

} // namespace
