// The DFU discovery manager against the dfu-util stand-in.
#include "../../Dfu/DfuTestBed.h"
#include "../RegistryFixture.h"
#include "NvKit/Source/Manager/StDfuDeviceManager.h"
#include "NvKit/Source/Model/Device/NvDfuDevice.h"

namespace RegistryTest {
namespace {

using namespace std::chrono_literals;
using Plinthkit::Notification;

class DfuDiscoveryTest : public RegistryTestBase {
protected:
    void TearDown() override {
        // Waiting for listings that are still running before the base teardown empties the
        // registry keeps a late listing from adding a device after that check.
        manager().waitForListings();
        RegistryTestBase::TearDown();
    }

    // Kept as a member, so it holds for each whole test. The 5 is the most listings one connect
    // runs, as AConnectGivesUpAfterItsRunsWhenNoDeviceIsListed checks.
    const Plinthkit::Override<StDfuDeviceManagerSettings> quickListings =
        StDfuDeviceManager::settings().overrideWith({5, 5ms});

    static StDfuDeviceManager& manager() { return StDfuDeviceManager::defaultManager(); }
    // The ids 0x0483 and 0xDF11 match the [0483:df11] in the fixture's listing line, and every
    // event names path "20-2".
    static Notification usbEvent(const char* name) {
        return {QString::fromUtf8(name), {{"path", "20-2"}, {"venderId", 0x0483}, {"productId", 0xDF11}}};
    }
    // Both helpers wait for the listings the event started, so the expectations after them see the
    // finished result.
    void connected() {
        manager().dfuDeviceConnected(usbEvent("UsbDeviceConnected"));
        manager().waitForListings();
    }
    void disconnected() {
        manager().dfuDeviceDisconnected(usbEvent("UsbDeviceDisconnected"));
        manager().waitForListings();
    }
    std::vector<QString> listedPaths() const {
        std::vector<QString> paths;
        for (const auto& device : NvDeviceList::devices()) {
            paths.push_back(device->path());
        }
        return paths;
    }

    DfuTest::DfuTestBed bed;
};

TEST_F(DfuDiscoveryTest, AConnectListsAgainUntilTheDeviceShowsUp) {
    DfuStandIn::Device late;
    // The device is hidden from the first two listings. The connect keeps listing and stops at the
    // third, the first one that shows it, hence 3.
    late.fromListing = 2;
    bed.addDevice(late);
    connected();
    EXPECT_EQ(bed.state().listings, 3);
    EXPECT_EQ(listedPaths(), std::vector<QString>{"20-2"});
    EXPECT_EQ(states(), std::vector<bool>{true});
    // No two listings ran at the same time.
    EXPECT_FALSE(bed.overlapped());

    // A second connect lists the same line again: nothing new.
    connected();
    EXPECT_EQ(NvDeviceList::devices().size(), 1u);
}

TEST_F(DfuDiscoveryTest, AConnectGivesUpAfterItsRunsWhenNoDeviceIsListed) {
    // With nothing listed, the connect uses all 5 runs from quickListings and then gives up.
    connected();
    EXPECT_EQ(bed.state().listings, 5);
    EXPECT_TRUE(NvDeviceList::devices().empty());
}

TEST_F(DfuDiscoveryTest, ADisconnectRemovesOnlyTheDevicesTheListingNoLongerShows) {
    DfuStandIn::Device staying;
    DfuStandIn::Device leaving;
    leaving.path = "20-3";
    leaving.devnum = 13;
    bed.addDevice(staying);
    bed.addDevice(leaving);
    connected();
    ASSERT_EQ(listedPaths(), (std::vector<QString>{"20-2", "20-3"}));
    // A HID device is added directly so the test can show that the DFU disconnect scan leaves it
    // alone.
    ASSERT_TRUE(NvDeviceList::add(hidDevice("1-1:1.0")));

    auto s = bed.state();
    s.devices.pop_back();
    bed.setState(s);
    disconnected();
    EXPECT_EQ(listedPaths(), (std::vector<QString>{"20-2", "1-1:1.0"}));
    // Two listings in all: the connect stopped at its first because both devices were present, and
    // the disconnect listed once.
    EXPECT_EQ(bed.state().listings, 2);
}

// The tool lists a device once per alt setting, last first; each device is listed once, from its alt 0
// line, and goes once.
TEST_F(DfuDiscoveryTest, ADeviceListedOncePerAltSettingIsOneDevice) {
    const QStringList alts = {"@Internal Flash  /0x08000000/128*0002Kg",
                              "@Option Bytes  /0x1FFFC000/01*016 e"};
    DfuStandIn::Device first;
    first.altNames = alts;
    DfuStandIn::Device second = first;
    second.path = "20-3";
    second.devnum = 13;
    bed.addDevice(first);
    bed.addDevice(second);
    connected();
    // Connecting twice checks that repeated listings of several alt lines still add each device
    // only once.
    connected();
    ASSERT_EQ(listedPaths(), (std::vector<QString>{"20-2", "20-3"}));
    for (const auto& device : NvDeviceList::devices()) {
        const auto* dfu = dynamic_cast<const NvDfuDevice*>(device.get());
        ASSERT_NE(dfu, nullptr);
        // Each kept device comes from its alt 0 line, even though the tool prints that line last.
        EXPECT_TRUE(dfu->describe().contains(", alt=0, ")) << dfu->describe().toStdString();
    }
    EXPECT_EQ(takeLogs(), (QStringList{"Found device: Lumen 60", "Found device: Lumen 60"}));

    auto s = bed.state();
    s.devices.pop_back();
    bed.setState(s);
    disconnected();
    EXPECT_EQ(listedPaths(), std::vector<QString>{"20-2"});
    EXPECT_EQ(takeLogs(), QStringList{"Remove device: Lumen 60"});
}

TEST_F(DfuDiscoveryTest, AFailedListingOrAnEventWithoutADeviceChangesNothing) {
    bed.addDevice(DfuStandIn::Device{});
    connected();
    ASSERT_EQ(NvDeviceList::devices().size(), 1u);
    // The count is taken here so the next events can be shown to start no listing.
    const int listings = bed.state().listings;

    // Events that describe no device start no listing at all.
    manager().dfuDeviceConnected({QStringLiteral("UsbDeviceConnected"), {}});
    manager().dfuDeviceDisconnected(
        {QStringLiteral("UsbDeviceDisconnected"), {{"node", "/dev/bus/usb/020/012"}}});
    manager().waitForListings();
    EXPECT_EQ(bed.state().listings, listings);

    // A listing that fails (here after the device went, so an empty one would remove it) keeps it.
    auto s = bed.state();
    // The devices are cleared as well, so if the failed listing were treated as empty it would
    // remove the device.
    s.devices.clear();
    s.fault = DfuStandIn::Fault{};
    s.fault->kind = "exit";
    s.fault->op = "list";
    bed.setState(s);
    disconnected();
    EXPECT_EQ(NvDeviceList::devices().size(), 1u);
    // So does a connect whose tool is missing.
    QFile::remove(bed.resources() + "/dfu-util");
    connected();
    EXPECT_EQ(NvDeviceList::devices().size(), 1u);
    // Still the single announcement from the first add, so nothing was removed and re-added.
    EXPECT_EQ(states(), std::vector<bool>{true});
}

} // namespace
} // namespace RegistryTest
