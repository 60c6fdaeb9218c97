// The HID discovery manager against the in-process device emulator.
#include "Emulator/DeviceEmulator.h"
#include "Emulator/EmulatorTransport.h"
#include "NvKit/Source/Manager/StHidDeviceManager.h"
#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"
#include "Patience.h"
#include "RegistryFixture.h"

#include <chrono>
#include <future>
#include <thread>

namespace RegistryTest {
namespace {

using namespace std::chrono_literals;
using Emulator::DeviceEmulator;
using Emulator::DeviceState;
using Emulator::EmulatorTransport;
using Emulator::ResetBehaviour;
using Plinthkit::Notification;

// The HID tests pass this event with no details for every connect and disconnect. The manager
// works from the bus's enumeration, not from the event.
const Notification anyEvent{QStringLiteral("HidDeviceConnected"), {}};

// Only the company id and model name differ between emulated devices. Company 0 passes the filter
// while the application id is empty.
std::shared_ptr<DeviceEmulator> emulated(std::uint32_t company = 0, const std::string& model = "EMU-1") {
    DeviceState state;
    state.identity.companyId = company;
    state.identity.modelName = model;
    return std::make_shared<DeviceEmulator>(state);
}

// Polls the condition with a 1 ms sleep between tries, through TestSupport::waitUntil.
template <typename Condition> bool eventually(Condition condition) {
    return TestSupport::waitUntil(condition, [] { std::this_thread::sleep_for(1ms); });
}

class HidDiscoveryTest : public RegistryTestBase {
protected:
    const Plinthkit::Override<NvUsbKit::HidDataSettings> quickReads =
        NvUsbKit::HidDataBaseUtils::settings().overrideWith({200ms, 64});
    // A later test narrows the second value to 3, under the name fewPolls, which makes its mode
    // switch fail.
    const Plinthkit::Override<NvStHidDeviceSettings> quickReboots =
        NvStHidDevice::settings().overrideWith({2ms, 2000, 201});

    // These calls do their work before they return: the tests check the registry right after them,
    // without waiting.
    void connected() { StHidDeviceManager::defaultManager().hidDeviceConnected(anyEvent); }
    void disconnected() { StHidDeviceManager::defaultManager().hidDeviceDisconnected(anyEvent); }

    // Returns nullptr both when no device has that path and when the device at it is not an
    // NvStHidDevice.
    std::shared_ptr<NvStHidDevice> listedAt(const std::string& path) const {
        for (const auto& device : NvDeviceList::devices()) {
            if (device->path() == QString::fromStdString(path)) {
                return std::dynamic_pointer_cast<NvStHidDevice>(device);
            }
        }
        return nullptr;
    }

    EmulatorTransport bus;
};

TEST_F(HidDiscoveryTest, AConnectEventIdentifiesEachNewPathOnceAndLeavesListedOnesAlone) {
    const auto first = emulated(0, "FIRST");
    const auto second = emulated(0, "SECOND");
    // plug returns the path each device is enumerated under.
    const auto firstPath = bus.plug(first);
    const auto secondPath = bus.plug(second);
    connected();
    std::vector<QString> names;
    for (const auto& device : NvDeviceList::devices()) {
        names.push_back(device->modelName());
    }
    EXPECT_EQ(names, (std::vector<QString>{"FIRST", "SECOND"}));
    // The first device found becomes current.
    EXPECT_EQ(NvDeviceList::currentDevice(), listedAt(firstPath));
    EXPECT_EQ(states(), std::vector<bool>{true});

    // A further event (another device arriving) neither reopens nor asks the listed ones anything.
    const auto asked = first->requests().size();
    const auto third = emulated(0, "THIRD");
    bus.plug(third);
    connected();
    EXPECT_EQ(first->requests().size(), asked);
    // One open handle each shows that neither listed device was opened again.
    EXPECT_EQ(bus.openHandles(first), 1);
    EXPECT_EQ(bus.openHandles(second), 1);
    EXPECT_EQ(NvDeviceList::devices().size(), 3u);

    bus.unplug(first);
    disconnected();
    EXPECT_EQ(listedAt(firstPath), nullptr);
    // Removing the current device moves current to the earliest one left, here the second.
    EXPECT_EQ(NvDeviceList::currentDevice(), listedAt(secondPath));
    EXPECT_EQ(NvDeviceList::devices().size(), 2u);
}

TEST_F(HidDiscoveryTest, ADisconnectEventDropsTheDeviceItNamesEvenWhileTheBusStillListsIt) {
    const auto leaving = emulated(0, "LEAVING");
    const auto staying = emulated(0, "STAYING");
    const auto leavingPath = bus.plug(leaving);
    const auto stayingPath = bus.plug(staying);
    connected();
    ASSERT_EQ(NvDeviceList::devices().size(), 2u);
    // The remove event can come before the device has left the enumeration.
    StHidDeviceManager::defaultManager().hidDeviceDisconnected(
        {QStringLiteral("HidDeviceDisconnected"), {{"path", QString::fromStdString(leavingPath)}}});
    EXPECT_EQ(listedAt(leavingPath), nullptr);
    EXPECT_NE(listedAt(stayingPath), nullptr);
    EXPECT_EQ(bus.openHandles(leaving), 0);
}

TEST_F(HidDiscoveryTest, ADeviceThatIsRefusedOrCannotTellWhatItIsKeepsNoHandleOpen) {
    // The trailing 7 makes the application's company 7. The foreign device, company 8, is refused;
    // the silent one never answers one request, so it cannot be identified.
    GlobelModel::setApplicationId(QStringLiteral("org.nolvane.Nolvane.7"));
    const auto foreign = emulated(8);
    const auto silent = emulated(7);
    silent->addFault({Emulator::Fault::noReply, 0x01, 0x07, 1, 0});
    const auto ours = emulated(7);
    bus.plug(foreign);
    bus.plug(silent);
    const auto oursPath = bus.plug(ours);
    connected();
    ASSERT_EQ(NvDeviceList::devices().size(), 1u);
    EXPECT_NE(listedAt(oursPath), nullptr);
    EXPECT_EQ(bus.openHandles(foreign), 0);
    EXPECT_EQ(bus.openHandles(silent), 0);
    EXPECT_EQ(bus.openHandles(ours), 1);
    // Only the admitted device is logged. The refused and silent ones leave no log item.
    EXPECT_EQ(takeLogs(), QStringList{"Found device: EMU-1"});
}

TEST_F(HidDiscoveryTest, ADeviceInTheMiddleOfAModeSwitchStaysListedUntilItIsGoneForGood) {
    auto device = emulated();
    // The emulator does not come back after the reset by itself; the test replugs it by hand.
    device->update([](DeviceState& s) { s.reset.comesBack = ResetBehaviour::Return::never; });
    const auto path = bus.plug(device, "/dev/emu-switching");
    const auto other = emulated(0, "OTHER");
    bus.plug(other);
    connected();
    const auto listed = listedAt(path);
    ASSERT_NE(listed, nullptr);

    auto switched =
        std::async(std::launch::async, [listed] { return listed->setTo(NvDeviceState::bootloader); });
    // Waits until the switch has begun and closed the handle, so the device's path has really left
    // the bus.
    ASSERT_TRUE(eventually([&] { return listed->isRebooting() && listed->handle() == nullptr; }));

    // While it reboots its path is gone, yet neither event drops it or opens it anew.
    disconnected();
    connected();
    // The same object is still listed, and the connect did not open a new one in its place.
    EXPECT_EQ(listedAt(path), listed);
    EXPECT_EQ(bus.openHandles(device), 0);

    // Back under the same path: the switch adopts it and the registry still holds the same object.
    bus.replug(device);
    // The wait goes through TestSupport::patient, so the 30 s allowance can be scaled.
    ASSERT_EQ(switched.wait_for(TestSupport::patient(30s)), std::future_status::ready);
    EXPECT_TRUE(switched.get());
    EXPECT_EQ(listedAt(path), listed);
    EXPECT_NE(listed->handle(), nullptr);
    EXPECT_EQ(listed->state(), NvDeviceState::bootloader);

    // Unplugged once the reboot is over, it goes.
    bus.unplug(device);
    disconnected();
    EXPECT_EQ(listedAt(path), nullptr);
    EXPECT_EQ(NvDeviceList::devices().size(), 1u);
}

TEST_F(HidDiscoveryTest, ADeviceWhoseSwitchNeverSawItReturnIsIdentifiedAfreshWhenItComesBack) {
    // With only 3 polls, the switch gives up before the replug, which comes later in this test.
    const auto fewPolls = NvStHidDevice::settings().overrideWith({1ms, 3, 201});
    auto device = emulated();
    device->update([](DeviceState& s) { s.reset.comesBack = ResetBehaviour::Return::never; });
    const auto path = bus.plug(device, "/dev/emu-late");
    connected();
    const auto stale = listedAt(path);
    ASSERT_NE(stale, nullptr);
    EXPECT_FALSE(stale->setTo(NvDeviceState::bootloader));
    EXPECT_EQ(stale->handle(), nullptr);
    // A failed switch leaves the device with no handle and no longer rebooting, yet still listed.
    EXPECT_FALSE(stale->isRebooting());

    bus.replug(device);
    // This connect finds the stale entry without a handle and identifies the device again as a new
    // object.
    connected();
    const auto fresh = listedAt(path);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, stale);
    EXPECT_NE(fresh->handle(), nullptr);
    EXPECT_EQ(fresh->state(), NvDeviceState::bootloader);
    EXPECT_EQ(NvDeviceList::devices().size(), 1u);
    EXPECT_EQ(NvDeviceList::currentDevice(), fresh);
    // True from the first add, false when the stale entry was dropped and left the registry empty,
    // true for the fresh one.
    EXPECT_EQ(states(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(bus.openHandles(device), 1);
}

} // namespace
} // namespace RegistryTest
