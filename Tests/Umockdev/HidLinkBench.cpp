// One request and its reply through the frame layer and hidapi, against the bare hidapi calls it makes
// (hid_write, hid_read_timeout), on the same mock device answered by the emulator, alternating in one run.
// The frame layer also drains waiting input before each write, a poll of the node when nothing waits, which
// a real link pays as well: the difference is what the program costs per exchange. Runs itself under the
// umockdev preload.
//
// The mock exchange goes through a pty and another thread, so it is noisy on a busy machine. The exchanges
// are timed in batches, each batch holding both kinds alternately, so that both see the same load; the
// figures are the medians over the batches. Counters, per exchange: bare_us, ours_us, overhead_us
// (ours - bare, the median of the batches' differences) and ratio (ours / bare, likewise).
#include "Emulator/DeviceEmulator.h"
#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"
#include "NvUsbKit/Source/Hid/Utils/HidPackBaseUtils.h"
#include "UmockdevHarness.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <hidapi.h>
#include <limits>
#include <string>
#include <vector>

using NolvaneTest::MockHidDevice;
using NolvaneTest::UmockdevHarness;
using namespace NvUsbKit;

namespace {

using Clock = std::chrono::steady_clock;

std::string deviceKey;
std::string deviceNode;

constexpr int batchSize = 50;

double median(std::vector<double> values) {
    if (values.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

void hidLinkExchange(benchmark::State& state) {
    hid_device* bare = hid_open_path(deviceNode.c_str());
    auto ours = HidPackBaseUtils::open(deviceKey);
    if (bare == nullptr || ours == nullptr) {
        state.SkipWithError("cannot open the mock device");
        if (bare != nullptr) {
            hid_close(bare);
        }
        return;
    }
    const auto request = HidPack::readDeviceLcdSize();
    const auto frame = *request.transData();
    unsigned char reply[HidDataBaseUtils::readBufferSize];

    std::vector<double> bareTimes;
    std::vector<double> oursTimes;
    std::vector<double> differences;
    std::vector<double> ratios;
    Clock::duration bareBatch{};
    Clock::duration oursBatch{};
    int inBatch = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool bareOk = hid_write(bare, frame.data(), frame.size()) >= 0 &&
                            hid_read_timeout(bare, reply, sizeof reply, 1000) > 0;
        const auto between = Clock::now();
        const auto answer = HidPackBaseUtils::read(request, ours);
        const auto end = Clock::now();
        if (!bareOk || !answer) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(reply[0]);
        bareBatch += between - start;
        oursBatch += end - between;
        if (++inBatch == batchSize) {
            const double bareUs = std::chrono::duration<double, std::micro>(bareBatch).count() / batchSize;
            const double oursUs = std::chrono::duration<double, std::micro>(oursBatch).count() / batchSize;
            bareTimes.push_back(bareUs);
            oursTimes.push_back(oursUs);
            differences.push_back(oursUs - bareUs);
            ratios.push_back(oursUs / bareUs);
            bareBatch = oursBatch = {};
            inBatch = 0;
        }
    }
    hid_close(bare);
    HidPackBaseUtils::close(ours);
    state.counters["bare_us"] = median(bareTimes);
    state.counters["ours_us"] = median(oursTimes);
    state.counters["overhead_us"] = median(differences);
    state.counters["ratio"] = median(ratios);
}

} // namespace

int main(int argc, char** argv) {
    if (!UmockdevHarness::reexecUnderPreload(argv)) {
        return 1;
    }
    std::signal(SIGHUP, SIG_IGN);
    auto& bus = UmockdevHarness::shared();
    const auto id = bus.plugHid(MockHidDevice{},
                                UmockdevHarness::emulating(std::make_shared<Emulator::DeviceEmulator>()));
    deviceKey = bus.stableKey(id);
    deviceNode = bus.node(id);

    benchmark::RegisterBenchmark("HidLinkExchange", hidLinkExchange)
        ->Iterations(100 * batchSize)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    UmockdevHarness::release();
    return 0;
}
