// What the HID device operations cost the program per exchange, against the in-process device emulator.
// us_per_exchange is the time of one exchange in microseconds. It includes the poll() with which a real link
// answers the drain before each request (PolledTransport.h) and the emulator's own work (decoding the
// request, building the reply), so it overstates the program's share; emulatorOnly measures the emulator's
// part alone.

#include "Emulator/DeviceEmulator.h"
#include "Emulator/DeviceMemory.h"
#include "Emulator/EmulatorTransport.h"
#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"
#include "NvUsbKit/Source/Hid/Utils/HidPackBaseUtils.h"
#include "PolledTransport.h"

#include <QImage>
#include <benchmark/benchmark.h>

namespace {

using Emulator::DeviceEmulator;
using Emulator::DeviceState;
using NvKit::HidUtils;
using NvUsbKit::HidPack;

// Time per exchange in microseconds: the iteration time divided by the exchanges one iteration makes.
void perExchange(benchmark::State& state, double exchanges) {
    state.counters["exchanges"] = exchanges;
    state.counters["us_per_exchange"] = benchmark::Counter(
        exchanges * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

DeviceState pictureDevice() {
    DeviceState device;
    for (int i = 1; i <= 12; ++i) {
        device.pictureNames.push_back("Picture " + std::to_string(i));
    }
    device.pictureStream = Plinthkit::Bytes(12 * 128 * 32 / 8, 0x0F);
    return device;
}

struct Bench {
    Emulator::EmulatorTransport bus;
    BenchSupport::PolledTransport polled{bus};
    std::shared_ptr<DeviceEmulator> device;
    std::string path;

    explicit Bench(DeviceState state = {})
        : device(std::make_shared<DeviceEmulator>(std::move(state))) {
        path = bus.plug(device);
    }
};

void emulatorOnly(benchmark::State& state) {
    DeviceEmulator device;
    const auto frame = *HidPack::readDeviceMode().transData();
    for (auto _ : state) {
        benchmark::DoNotOptimize(device.handleRequest(frame));
        if (state.iterations() % 4096 == 0) {
            device.clearRequests();
        }
    }
    perExchange(state, 1);
}
BENCHMARK(emulatorOnly);

void singleQuery(benchmark::State& state) {
    Bench bench;
    const auto handle = NvUsbKit::HidPackBaseUtils::open(bench.path);
    for (auto _ : state) {
        benchmark::DoNotOptimize(HidUtils::getState(handle));
        if (state.iterations() % 4096 == 0) {
            bench.device->clearRequests();
        }
    }
    perExchange(state, 1);
}
BENCHMARK(singleQuery);

void identification(benchmark::State& state) {
    Bench bench;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HidUtils::getDevice(bench.path));
        bench.device->clearRequests();
    }
    perExchange(state, 9);
}
BENCHMARK(identification);

void parameterReadAndWrite(benchmark::State& state) {
    Bench bench;
    Emulator::DeviceMemory::install(*bench.device);
    const auto hid = HidUtils::getDevice(bench.path);
    if (!hid) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        const auto parameter = hid->readParas().result();
        if (NvKit::NvError::failureOf(hid->writeParas(parameter))) {
            state.SkipWithError("parameter write failed");
            break;
        }
        bench.device->clearRequests();
    }
    perExchange(state, 8 + 10);
}
BENCHMARK(parameterReadAndWrite);

void pictureReadAndWrite(benchmark::State& state) {
    Bench bench(pictureDevice());
    const auto memory = Emulator::DeviceMemory::install(*bench.device);
    const auto hid = HidUtils::getDevice(bench.path);
    if (!hid) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        if (NvKit::NvError::failureOf(hid->readImage()) || NvKit::NvError::failureOf(hid->writeImage())) {
            state.SkipWithError("picture transfer failed");
            break;
        }
        bench.device->clearRequests();
    }
    // 13 name requests and 111 stream steps, then 110 sections and the final.
    perExchange(state, 124 + 111);
}
BENCHMARK(pictureReadAndWrite)->Unit(benchmark::kMillisecond);

} // namespace
