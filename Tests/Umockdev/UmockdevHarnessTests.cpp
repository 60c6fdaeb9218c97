#include "UmockdevHarness.h"

#include <gtest/gtest.h>
#include <hidapi.h>
#include <string>

using NolvaneTest::MockHidDevice;
using NolvaneTest::UmockdevHarness;

namespace {

std::string narrow(const wchar_t* wide) {
    std::string text;
    for (; *wide != 0; ++wide) {
        text += static_cast<char>(*wide);
    }
    return text;
}

// The string getters of an open handle find the device through fstat() of the node; this is what a
// program that asks an opened device for its strings relies on.
TEST(UmockdevHarness, AnOpenedNodeAnswersTheStringGettersAndEchoes) {
    auto& bus = UmockdevHarness::shared();
    MockHidDevice device;
    device.serial = "SN-42";
    device.manufacturer = "Maker";
    device.product = "Gadget";
    const auto id = bus.plugHid(device, UmockdevHarness::echo());

    hid_device* handle = hid_open_path(bus.node(id).c_str());
    ASSERT_NE(handle, nullptr);
    wchar_t text[64] = {};
    ASSERT_EQ(hid_get_serial_number_string(handle, text, 64), 0);
    EXPECT_EQ(narrow(text), "SN-42");
    ASSERT_EQ(hid_get_manufacturer_string(handle, text, 64), 0);
    EXPECT_EQ(narrow(text), "Maker");
    ASSERT_EQ(hid_get_product_string(handle, text, 64), 0);
    EXPECT_EQ(narrow(text), "Gadget");

    unsigned char report[65] = {0x00, 0x7E, 0x01, 0x02};
    report[64] = 0x99;
    ASSERT_EQ(hid_write(handle, report, sizeof report), 65);
    unsigned char reply[100] = {};
    ASSERT_EQ(hid_read_timeout(handle, reply, sizeof reply, 5000), 64);
    EXPECT_EQ(reply[0], 0x7E);
    EXPECT_EQ(reply[63], 0x99);
    hid_close(handle);
    bus.unplugAll();
}

} // namespace
