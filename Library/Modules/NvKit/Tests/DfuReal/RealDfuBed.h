#pragma once

// The program's DFU side against Debian's dfu-util, which drives an emulated DfuSe device on the mock bus:
// the device, the bus it is plugged into, the resource folder whose "dfu-util" is the real tool, and the
// description table of the two models the tests use.
//
//   model 54 (ver 0d87): 128 x 32 display; pictures at 0803A000 every 1024 bytes, parameters at 0803F800,
//                        on 128 pages of 2 KiB
//   model 136 (ver 2200): 128 x 64 display; pictures at 080E0000 every 1024 bytes, parameters at 080FF800:
//                        both in the last 128 KiB sector of a 16/64/128 KiB layout

#include "../Dfu/DfuTestBed.h"
#include "DfuEmulator/DfuSeDevice.h"
#include "DfuEmulator/DfuSeSetups.h"
#include "NvKit/Source/Model/Device/DevicesInfos.h"
#include "NvKit/Source/Model/Device/NvDfuDevice.h"
#include "UmockdevHarness.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace DfuRealTest {

using namespace NvKit;
using namespace DfuEmulator;
using namespace std::chrono_literals;
using NolvaneTest::MockDfuDevice;
using NolvaneTest::UmockdevHarness;

inline std::uint32_t flashSize(const FlashLayout& layout) {
    std::uint64_t size = 0;
    for (const auto& group : layout.segments().front().groups)
        size += std::uint64_t(group.count) * group.size;
    return std::uint32_t(size);
}

inline const char* const modelTable = R"({"infors": [
    {"model_id": 54, "prod_name": "Lumen 60", "lcd_width": 128, "lcd_height": 32, "img_add": "0803A000",
     "img_offset": 1024, "para_add": "0803F800"},
    {"model_id": 136, "prod_name": "Lumen 80", "lcd_width": 128, "lcd_height": 64, "img_add": "080E0000",
     "img_offset": 1024, "para_add": "080FF800"}
]})";

inline Bytes randomBytes(std::size_t size, std::uint32_t seed) {
    QRandomGenerator random(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = std::uint8_t(random.bounded(256));
    return bytes;
}

// A parameter block as a device holds it.
inline Bytes storedParameters() {
    Bytes block(NvDfuDevice::parameterBlockLength);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = std::uint8_t(i * 13 + 1);
    block[4] = 0;
    return block;
}

// The first address at which two memories differ, for messages.
inline std::string firstDifference(const Bytes& actual, const Bytes& expected, std::uint32_t base) {
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
        if (actual[i] != expected[i]) {
            char text[64];
            std::snprintf(text, sizeof text, "first difference at 0x%08zX", base + i);
            return text;
        }
    return actual.size() == expected.size() ? "no difference" : "lengths differ";
}

class RealDfuTest : public testing::Test {
protected:
    void TearDown() override { bus.unplugAll(); }

    const Plinthkit::Override<std::shared_ptr<const DevicesInfos>> table =
        DevicesInfos::replacement().overrideWith(std::make_shared<DevicesInfos>(
            DevicesInfos::fromObject(QJsonDocument::fromJson(modelTable).object())));

    std::shared_ptr<DfuSeDevice> plug(const DeviceSetup& setup) {
        device = std::make_shared<DfuSeDevice>(setup);
        replug();
        return device;
    }
    // The same device (its memory kept) comes back under a new device number.
    void replug() { busId = bus.plugDfu(MockDfuDevice{}, device); }

    // The program's devices made from a listing of the real tool, in its order.
    static std::vector<std::shared_ptr<NvDfuDevice>> listed() {
        std::vector<std::shared_ptr<NvDfuDevice>> devices;
        for (const QString& line : DfuUtils::listingLines(DfuUtils::listDevices().standardOutput))
            if (auto made = NvDfuDevice::fromLine(line))
                devices.push_back(made);
        return devices;
    }

    UmockdevHarness& bus = UmockdevHarness::shared();
    DfuTest::DfuTestBed bed{true, QStringLiteral(NOLVANE_DFU_UTIL)};
    std::shared_ptr<DfuSeDevice> device;
    UmockdevHarness::DeviceId busId = 0;
};

} // namespace DfuRealTest
