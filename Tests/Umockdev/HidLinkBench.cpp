// One request and its reply through the frame layer and hidapi, against the bare hidapi calls that it
// makes, on the same mock device answered by the emulator. Prints both and their ratio (ours over bare);
// the goal is at most 1.10. Runs itself under the umockdev preload.
#include "Emulator/DeviceEmulator.h"
#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"
#include "NvUsbKit/Source/Hid/Utils/HidPackBaseUtils.h"
#include "UmockdevHarness.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <hidapi.h>
#include <map>
#include <set>
#include <string>
#include <vector>

using NolvaneTest::MockHidDevice;
using NolvaneTest::UmockdevHarness;
using namespace NvUsbKit;

namespace {

std::string deviceKey;
std::string deviceNode;

void bareHidapi(benchmark::State& state) {
    hid_device* device = hid_open_path(deviceNode.c_str());
    if (device == nullptr) {
        state.SkipWithError("cannot open the mock node");
        return;
    }
    const auto frame = *HidPack::readDeviceLcdSize().transData();
    unsigned char reply[HidDataBaseUtils::readBufferSize];
    for (auto _ : state) {
        if (hid_write(device, frame.data(), frame.size()) < 0 ||
            hid_read_timeout(device, reply, sizeof reply, 1000) <= 0) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(reply[0]);
    }
    hid_close(device);
}

void throughHidPack(benchmark::State& state) {
    auto handle = HidPackBaseUtils::open(deviceKey);
    if (handle == nullptr) {
        state.SkipWithError("cannot open the mock device");
        return;
    }
    for (auto _ : state) {
        auto reply = HidPackBaseUtils::read(HidPack::readDeviceLcdSize(), handle);
        if (!reply) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    HidPackBaseUtils::close(handle);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // One figure per benchmark: the fastest repetition when it repeats (other work on the machine only
        // ever adds time), else its only run.
        for (const auto& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            const auto name = run.run_name.function_name;
            if (median || (run.run_type == Run::RT_Iteration && medians.count(name) == 0)) {
                nanoseconds[name] = run.GetAdjustedRealTime();
                if (median) {
                    medians.insert(name);
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanoseconds;
    std::set<std::string> medians;
};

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

    const auto fastest = [](const std::vector<double>& times) {
        return times.empty() ? 0.0 : *std::min_element(times.begin(), times.end());
    };
    benchmark::RegisterBenchmark("BareHidWriteAndRead", bareHidapi)
        ->UseRealTime()
        ->ComputeStatistics("min", fastest);
    benchmark::RegisterBenchmark("HidPackBaseUtilsRead", throughHidPack)
        ->UseRealTime()
        ->ComputeStatistics("min", fastest);
    // The mock exchange goes through a pty and another thread, so it is noisy on a busy machine: both are
    // repeated, their repetitions interleaved, and their fastest repetitions compared.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=15";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    bool given = false;
    for (int i = 1; i < argc; ++i) {
        given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    }
    if (!given) {
        args.insert(args.begin() + 1, {repetitions.data(), interleave.data(), aggregates.data()});
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    UmockdevHarness::release();

    const auto bare = reporter.nanoseconds.find("BareHidWriteAndRead");
    const auto ours = reporter.nanoseconds.find("HidPackBaseUtilsRead");
    if (bare == reporter.nanoseconds.end() || ours == reporter.nanoseconds.end() || bare->second <= 0) {
        std::fprintf(stderr, "a benchmark did not run\n");
        return 1;
    }
    const double ratio = ours->second / bare->second;
    std::printf("ratio HidPackBaseUtils / bare hidapi: %.3f (goal <= 1.10)\n", ratio);
    return ratio <= 1.10 ? 0 : 1;
}
