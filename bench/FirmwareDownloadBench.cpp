// A firmware download of a 256 KiB image through the in-process device emulator: how many records the
// program gets through per second, and what one exchange costs on the program's side.
//
// `wholeDownload` runs the real download (mode switches with no pauses, erase, every record, program-final)
// against an emulated device, with the poll() that a real link pays for the drain before each write
// (PolledTransport.h). `deviceSideOnly` feeds the same record requests straight to the emulator, which is
// what the emulated device itself costs; the difference per exchange is the program's overhead (framing,
// the transport seam, the drain, parsing the reply, the progress call).
// us_per_exchange is an inverted rate, which Google Benchmark prints with an "s" suffix; the number is in
// microseconds.
//
// `downloadMemory` writes a 4 MiB image (every third record encrypted) through a link that takes every
// request and keeps nothing, so that what it measures is the download's own: the peak of memory above
// what the process held before it ("peak_MiB"), the image file's parse included.

#include "Emulator/DeviceEmulator.h"
#include "Emulator/DeviceFlash.h"
#include "Emulator/EmulatorTransport.h"
#include "FirmwareImage.h"
#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"
#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"
#include "NvKit/Source/Utils/UsbUtils/StHidDownload.h"
#include "NvKit/Tests/HidDevice/FirmwarePackage.h"
#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"
#include "PeakMemory.h"
#include "PolledTransport.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <utility>

namespace {

using namespace std::chrono_literals;
using NvKit::HidDeviceType;
using NvKit::Testing::FirmwarePackage;
using NvKit::Testing::ImageRecord;
using Plinthkit::Bytes;

using BenchSupport::imageBase;
using BenchSupport::imageRecords;
using BenchSupport::imageSize;

void wholeDownload(benchmark::State& state) {
    const auto quickReads = NvUsbKit::HidDataBaseUtils::settings().overrideWith({1000ms, 64});
    const auto quickReboots = NvKit::NvStHidDevice::settings().overrideWith({0ms, 30, 201});
    const auto quickErases = NvKit::StHidDownload::settings().overrideWith({11, 0ms});
    FirmwarePackage package;
    const auto records = imageRecords();
    package.writeImage(HidDeviceType::stHid, imageBase, imageSize, records);
    Emulator::EmulatorTransport bus;
    BenchSupport::PolledTransport polled(bus);
    Emulator::DeviceState device;
    device.reset = {Emulator::ResetBehaviour::Return::sameNode, false, 0};
    auto emulator = std::make_shared<Emulator::DeviceEmulator>(device);
    Emulator::FlashSetup setup;
    setup.programFinalTag = FirmwarePackage::tag;
    Emulator::DeviceFlash::install(*emulator, setup);
    auto hid = NvKit::HidUtils::getDevice(bus.plug(emulator));
    if (!hid) {
        state.SkipWithError("the emulated device was not identified");
        return;
    }
    double last = 0;
    for (auto _ : state) {
        emulator->clearRequests(); // the record of requests would grow without end
        auto future = hid->download(package.file(), [&last](double value) { last = value; });
        future.waitForFinished();
        if (last != 100 || hid->state() != NvKit::NvDeviceState::app) {
            state.SkipWithError("the download did not finish");
            return;
        }
    }
    const auto exchanges = static_cast<double>(emulator->requests().size());
    state.counters["records"] = static_cast<double>(records.size());
    state.counters["exchanges"] = exchanges;
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate);
    state.counters["us_per_exchange"] = benchmark::Counter(
        exchanges * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(wholeDownload)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void deviceSideOnly(benchmark::State& state) {
    std::vector<Bytes> frames;
    for (const auto& record : imageRecords()) {
        const auto pack = NvUsbKit::HidPack::writeFlash(record.addr, record.data);
        const auto frame = *pack.transData();
        frames.emplace_back(frame.begin(), frame.end());
    }
    const auto erase = NvUsbKit::HidPack::eraseFlash(imageBase, imageSize);
    const Bytes eraseFrame(erase.transData()->begin(), erase.transData()->end());
    Emulator::DeviceState device;
    device.identity.mode = Emulator::Mode::bootloader;
    Emulator::DeviceEmulator emulator(device);
    Emulator::DeviceFlash::install(emulator);
    for (auto _ : state) {
        emulator.clearRequests();
        benchmark::DoNotOptimize(emulator.handleRequest(eraseFrame));
        for (const auto& frame : frames) {
            benchmark::DoNotOptimize(emulator.handleRequest(frame));
        }
    }
    state.counters["us_per_exchange"] =
        benchmark::Counter(static_cast<double>(frames.size() + 1) * 1e-6,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(deviceSideOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// Acknowledges every request it is written, at once, and keeps nothing but the one reply.
class NoddingHandle final : public NvUsbKit::HidHandle {
public:
    bool write(Plinthkit::ByteView report) override {
        Bytes padded(report.begin(), report.end());
        padded.resize(std::max(padded.size(), NvUsbKit::HidPack::reportSize), 0x00);
        const auto request = NvUsbKit::HidPack::fromRawData(std::move(padded));
        if (!request) {
            return false;
        }
        const NvUsbKit::HidPack ack(request->command(), Bytes{NvUsbKit::HidPack::ackByte});
        const auto frame = *ack.transData();
        reply = Bytes(frame.begin(), frame.end());
        reply->resize(NvUsbKit::HidPack::reportSize, 0x00);
        ++written;
        return true;
    }
    std::optional<Bytes> read(std::size_t, int) override {
        return std::exchange(reply, std::nullopt).value_or(Bytes{});
    }

    std::size_t written = 0;

private:
    std::optional<Bytes> reply;
};

void downloadMemory(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
    FirmwarePackage package;
    const auto records = imageRecords(size, 3);
    package.writeImage(HidDeviceType::stHid, imageBase, static_cast<std::uint32_t>(size), records);
    const auto file = package.file();
    const auto installation = NvKit::InstallationSettings::fromMainBundle();
    const auto handle = std::make_shared<NoddingHandle>();
    const NvKit::StHidDownload::Link link{[handle] { return handle; },
                                          [](NvKit::NvDeviceState) { return true; }, nullptr};
    BenchSupport::PeakMemory memory;
    long peakKiB = 0;
    for (auto _ : state) {
        handle->written = 0;
        double last = 0;
        memory.start();
        NvKit::StHidDownload::download(link, *file, HidDeviceType::stHid, installation,
                                       [&last](double value) { last = value; });
        peakKiB = std::max(peakKiB, memory.aboveBaselineKiB());
        // The erase, every record and the program-final.
        if (last != 100 || handle->written != records.size() + 2) {
            state.SkipWithError("the download did not finish");
            return;
        }
    }
    state.counters["image_MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}
BENCHMARK(downloadMemory)->ArgName("MiB")->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
