// Frame protocol costs: the CRC over a large buffer, and building plus parsing one report-sized frame.

#include "NvUsbKit/Source/Hid/Model/HidPack.h"
#include "NvUsbKit/Source/Hid/Utils/EncryptUtils.h"

#include <benchmark/benchmark.h>

namespace {

using NvUsbKit::EncryptUtils;
using NvUsbKit::HidCommand;
using NvUsbKit::HidPack;
using Plinthkit::Bytes;

void crcOneMebibyte(benchmark::State& state) {
    Bytes data(1 << 20);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncryptUtils::calUsbCrc(data));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(data.size()));
}
BENCHMARK(crcOneMebibyte);

Bytes fullReport() {
    const HidPack pack(HidCommand::writeFlash, Bytes(HidPack::maxPayloadSize, 0x5A));
    const auto frame = *pack.transData();
    return Bytes(frame.begin(), frame.end());
}

// What one exchange costs the program: build a request, then parse a 64-byte reply report.
void buildAndParseFrame(benchmark::State& state) {
    const Bytes payload(HidPack::maxPayloadSize, 0x5A);
    const Bytes received = fullReport();
    for (auto _ : state) {
        HidPack request(HidCommand::writeFlash, payload);
        benchmark::DoNotOptimize(request.transData());
        auto reply = HidPack::fromRawData(received);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(buildAndParseFrame);

void parseFrame(benchmark::State& state) {
    const Bytes received = fullReport();
    for (auto _ : state) {
        auto reply = HidPack::fromRawData(received);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(parseFrame);

} // namespace
