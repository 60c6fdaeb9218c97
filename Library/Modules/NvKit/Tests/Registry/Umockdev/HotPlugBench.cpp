// Hot-plug to listed: from the moment a HID device appears on the mock USB bus (its udev add event) to the
// registry's connected-state notification, with the device emulator answering every request at once. The
// path covers the hidraw monitor, enumeration and identification through hidapi, and the registry.
// Runs itself under the umockdev preload.
#include "../../Dfu/DfuTestBed.h"
#include "Emulator/DeviceEmulator.h"
#include "NvKit/Source/Manager/DeviceManager.h"
#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Model/NotificationNames.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"
#include "UmockdevHarness.h"

#include <QCoreApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>

using NolvaneTest::MockHidDevice;
using NolvaneTest::UmockdevHarness;

namespace {

struct Announcements {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<bool> last;
    std::chrono::steady_clock::time_point at;

    bool waitFor(bool state) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return last == state; });
    }
};

Announcements announcements;

void hotPlugToListed(benchmark::State& state) {
    auto& bus = UmockdevHarness::shared();
    auto device = std::make_shared<Emulator::DeviceEmulator>();
    MockHidDevice mock;
    mock.port = "1-4";
    double withPlugging = 0;
    for (auto _ : state) {
        const auto plugging = std::chrono::steady_clock::now();
        const auto id = bus.plugHid(mock, UmockdevHarness::emulating(device));
        // The node's add event is the last thing plugging sends (only the node's serving thread starts
        // after it), so the time is taken from here; the time with the mock bus's own set-up is a counter.
        const auto plugged = std::chrono::steady_clock::now();
        if (!announcements.waitFor(true)) {
            state.SkipWithError("the device was never listed");
            break;
        }
        std::chrono::steady_clock::time_point listed;
        {
            std::lock_guard guard(announcements.lock);
            listed = announcements.at;
        }
        state.SetIterationTime(std::max(0.0, std::chrono::duration<double>(listed - plugged).count()));
        withPlugging += std::chrono::duration<double, std::milli>(listed - plugging).count();
        bus.unplug(id);
        if (!announcements.waitFor(false)) {
            state.SkipWithError("the device was never dropped");
            break;
        }
    }
    state.counters["withPluggingMs"] =
        benchmark::Counter(withPlugging / double(std::max<benchmark::IterationCount>(state.iterations(), 1)));
}

} // namespace

int main(int argc, char** argv) {
    if (!UmockdevHarness::reexecUnderPreload(argv)) {
        return 1;
    }
    std::signal(SIGHUP, SIG_IGN);
    UmockdevHarness::shared();
    QCoreApplication app(argc, argv);
    // No DFU-mode device is involved; the stand-in keeps the DFU manager off the real tool.
    DfuTest::DfuTestBed bed;

    Plinthkit::NotificationCenter::defaultCenter().addObserver(
        NvKit::NotificationNames::deviceConnectedStateChangeNotificationName,
        Plinthkit::NotificationCenter::Delivery::postingThread, [](const Plinthkit::Notification& n) {
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard guard(announcements.lock);
            announcements.last = n.userInfo.value(QStringLiteral("state")).toBool();
            announcements.at = now;
            announcements.changed.notify_all();
        });
    NvKit::DeviceManager::defaultManager();

    benchmark::RegisterBenchmark("HotPlugToListed", hotPlugToListed)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(40);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    UmockdevHarness::release();
    return 0;
}
