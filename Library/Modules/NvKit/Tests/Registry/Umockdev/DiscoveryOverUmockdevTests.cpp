// Discovery from end to end: the real hot-plug monitors on the mock USB bus, hidapi on mock hidraw nodes
// answered by the device emulator, and the dfu-util stand-in for the DFU-mode device.
#include "../../Dfu/DfuTestBed.h"
#include "../RegistryFixture.h"
#include "Emulator/DeviceEmulator.h"
#include "NvKit/Source/Manager/DeviceManager.h"
#include "NvKit/Source/Manager/StDfuDeviceManager.h"
#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"
#include "NvUsbKit/Source/UsbMoniter/UsbMoniter.h"
#include "Patience.h"
#include "UmockdevHarness.h"

#include <chrono>
#include <thread>

namespace RegistryTest {
namespace {

using namespace std::chrono_literals;
using NolvaneTest::MockHidDevice;
using NolvaneTest::MockUsbDevice;
using NolvaneTest::UmockdevHarness;

template <typename Condition> bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + TestSupport::patient(20s);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

std::vector<QString> listedPaths() {
    std::vector<QString> paths;
    for (const auto& device : NvDeviceList::devices()) {
        paths.push_back(device->path());
    }
    return paths;
}

class DiscoveryOverUmockdev : public RegistryTestBase {
protected:
    void TearDown() override {
        bus.unplugAll();
        NvUsbKit::UsbMoniter::stopMoniter();
        StDfuDeviceManager::defaultManager().waitForListings();
        RegistryTestBase::TearDown();
    }

    const Plinthkit::Override<NvUsbKit::HidDataSettings> quickReads =
        NvUsbKit::HidDataBaseUtils::settings().overrideWith({TestSupport::patient(1000ms), 64});
    const Plinthkit::Override<StDfuDeviceManagerSettings> quickListings =
        StDfuDeviceManager::settings().overrideWith({5, 20ms});

    UmockdevHarness& bus = UmockdevHarness::shared();
    DfuTest::DfuTestBed bed;
};

TEST_F(DiscoveryOverUmockdev, BothKindsAreListedWhenPluggedAndDroppedWhenUnplugged) {
    MockHidDevice present;
    present.port = "1-4";
    present.hidrawNumber = 3;
    const auto presentId =
        bus.plugHid(present, UmockdevHarness::emulating(std::make_shared<Emulator::DeviceEmulator>()));
    const QString presentKey = QString::fromStdString(bus.stableKey(presentId));

    // A device attached before discovery starts is found by the monitors' first report.
    DeviceManager::defaultManager();
    ASSERT_TRUE(eventually([] { return NvDeviceList::devices().size() == 1; }));
    EXPECT_EQ(listedPaths(), std::vector<QString>{presentKey});

    // A DFU-mode device: the stand-in lists it once the USB monitor has seen it.
    DfuStandIn::Device dfu;
    dfu.path = "1-5";
    bed.addDevice(dfu);
    const auto dfuId = bus.plugUsb(MockUsbDevice{});
    ASSERT_TRUE(eventually([] { return NvDeviceList::devices().size() == 2; }));
    EXPECT_EQ(listedPaths(), (std::vector<QString>{presentKey, "1-5"}));

    // A second HID device on another port.
    MockHidDevice later;
    later.port = "1-6";
    later.hidrawNumber = 4;
    const auto laterId =
        bus.plugHid(later, UmockdevHarness::emulating(std::make_shared<Emulator::DeviceEmulator>()));
    const QString laterKey = QString::fromStdString(bus.stableKey(laterId));
    ASSERT_TRUE(eventually([] { return NvDeviceList::devices().size() == 3; }));
    EXPECT_EQ(listedPaths(), (std::vector<QString>{presentKey, "1-5", laterKey}));

    // Unplugging the current device makes the DFU-mode device current.
    bus.unplug(presentId);
    ASSERT_TRUE(eventually([] { return NvDeviceList::devices().size() == 2; }));
    EXPECT_EQ(listedPaths(), (std::vector<QString>{"1-5", laterKey}));
    EXPECT_EQ(NvDeviceList::currentDevice()->path(), "1-5");

    auto s = bed.state();
    s.devices.clear();
    bed.setState(s);
    bus.unplug(dfuId);
    ASSERT_TRUE(eventually([] { return NvDeviceList::devices().size() == 1; }));
    EXPECT_EQ(listedPaths(), std::vector<QString>{laterKey});

    bus.unplug(laterId);
    ASSERT_TRUE(eventually([] { return !NvDeviceList::hadDevice(); }));
    EXPECT_EQ(states(), (std::vector<bool>{true, true, true, false}));
    EXPECT_FALSE(bed.overlapped());
}

} // namespace
} // namespace RegistryTest
