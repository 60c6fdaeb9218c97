// A whole firmware and external-flash download through the real hidapi on the mock USB bus. Every reset
// takes the device off the bus and brings it back on a new hidraw node, as the kernel numbers a device
// that re-enumerates; the program finds it again by where it is plugged in.

#include "Emulator/DeviceEmulator.h"
#include "Emulator/DeviceFlash.h"
#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"
#include "NvKit/Source/Utils/UsbUtils/StHidDownload.h"
#include "NvKit/Tests/HidDevice/FirmwarePackage.h"
#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"
#include "NvUsbKit/Source/Hid/Utils/HidPackBaseUtils.h"
#include "Patience.h"
#include "ReenumeratingDevice.h"
#include "UmockdevHarness.h"

#include <atomic>
#include <gtest/gtest.h>

namespace NvKit::Testing {
namespace {

using namespace std::chrono_literals;
using Emulator::DeviceEmulator;
using Emulator::DeviceFlash;
using NolvaneTest::ReenumeratingDevice;
using NolvaneTest::UmockdevHarness;
using Plinthkit::Bytes;

// Start address of the internal image. Record i lies at base + 48·i.
constexpr std::uint32_t base = 0x0800'0000;

TEST(HidDownloadOverHidapi, AWholePackageGoesInWhileTheDeviceReenumeratesOnNewNodes) {
    // These overrides are locals, so they last until the end of the test body.
    const auto quickReads =
        NvUsbKit::HidDataBaseUtils::settings().overrideWith({TestSupport::patient(200ms), 64});
    const auto quickReboots = NvStHidDevice::settings().overrideWith({TestSupport::patient(100ms), 30, 201});
    const auto quickErases = StHidDownload::settings().overrideWith({11, 10ms});

    FirmwarePackage package;
    std::vector<ImageRecord> image;
    // Twenty contiguous records of 48 bytes, 960 bytes in all. Byte b of record i is (i·48 + b)
    // cut to 8 bits; for example, record 6, byte 0 is 288, which is stored as 32.
    for (std::uint32_t i = 0; i < 20; ++i) {
        Bytes data(48);
        for (std::size_t b = 0; b < data.size(); ++b) {
            data[b] = static_cast<std::uint8_t>(i * 48 + b);
        }
        // The flag is true for i = 0, 3, 6, …, 18: seven of the twenty records.
        image.push_back({base + i * 48, std::move(data), i % 3 == 0});
    }
    package.writeImage(HidDeviceType::stHid, base, 20 * 48, image);
    // The value i·13 is cut to 8 bits; for example, i = 20 gives 260, stored as 4.
    Bytes bin(300);
    for (std::size_t i = 0; i < bin.size(); ++i) {
        bin[i] = static_cast<std::uint8_t>(i * 13);
    }
    package.writeContent(HidDeviceType::exFlashBin, bin);

    auto emulator = std::make_shared<DeviceEmulator>();
    Emulator::FlashSetup setup;
    setup.programFinalTag = FirmwarePackage::tag;
    Emulator::Identity fresh;
    fresh.modelName = "EMU-1 v2";
    // The emulator reports this identity after the download, so the model name checked below shows
    // that the new firmware was taken.
    setup.newFirmware = fresh;
    const auto flash = DeviceFlash::install(*emulator, setup);
    ReenumeratingDevice plugged(emulator);

    // Exactly one device is listed, and its path is the stable key, not a hidraw node.
    const auto listed = NvUsbKit::HidPackBaseUtils::enumHid(NvUsbKit::UsbDefination::stHidIdentify);
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed.front().path, plugged.stableKey());
    const auto device = HidUtils::getDevice(listed.front().path);
    ASSERT_TRUE(device);

    // The value starts at -1, so 100 below shows that a final report arrived. It is atomic so the
    // callback and the test thread need no lock to share it.
    std::atomic<double> lastProgress{-1};
    auto firmware = device->download(package.file(), [&lastProgress](double value) { lastProgress = value; });
    const auto firmwareError = NvError::failureOf(firmware);
    // gtest evaluates the streamed message only when the check fails. So `->what()` is reached
    // only when `firmwareError` holds an error.
    EXPECT_FALSE(firmwareError) << firmwareError->what();
    EXPECT_EQ(lastProgress.load(), 100);
    EXPECT_EQ(device->state(), NvDeviceState::app);
    EXPECT_EQ(device->modelName(), QStringLiteral("EMU-1 v2"));
    const auto state = emulator->snapshot();
    Bytes written;
    // The record data is concatenated in order: the 960 bytes expected in internal flash from
    // `base`.
    for (const auto& record : image) {
        Plinthkit::append(written, record.data);
    }
    EXPECT_EQ(DeviceFlash::internalBytes(state, setup, base, written.size()), written);

    const auto binError = NvError::failureOf(device->downloadBin(package.file(), {}));
    EXPECT_FALSE(binError) << binError->what();
    const auto after = emulator->snapshot();
    // The bin is expected at external offset 50, and its MD5 digest in the 16 bytes from offset 0.
    EXPECT_EQ(DeviceFlash::externalBytes(after, 50, bin.size()), bin);
    const auto digest = CryptoUtils::md5(bin);
    EXPECT_EQ(DeviceFlash::externalBytes(after, 0, 16), Bytes(digest.begin(), digest.end()));

    const auto counters = flash->counters();
    // One internal write per record.
    EXPECT_EQ(counters.internalWrites, 20);
    EXPECT_EQ(counters.externalWrites, 7); // six records and the digest
    EXPECT_EQ(counters.refused, 0);
    // Into the bootloader and back: two new nodes, the key unchanged.
    const auto nodes = plugged.seenNodes();
    // The device starts on hidraw 0; the trip into the bootloader and the trip back each bring it
    // up on the next node.
    EXPECT_EQ(nodes, (std::vector<std::string>{"/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2"}));
    EXPECT_EQ(device->path().toStdString(), plugged.stableKey());
}

} // namespace
} // namespace NvKit::Testing
