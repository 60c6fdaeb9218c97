// Picture codec and parameter block costs for one device's worth of data.
#include "NvKit/Source/Model/Customize/Parameter.h"
#include "NvKit/Source/Model/Device/NvIDevice.h"
#include "NvKit/Source/Utils/ImageDrawUtils.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int width = 128;
constexpr int height = 32;
constexpr int pictureCount = 12;

// Builds one device and fills each of its picture slots with a 128 x 32 test pattern, so that
// every benchmark below starts from the same pictures.
std::shared_ptr<NvKit::NvIDevice> deviceWithPictures() {
    auto device = std::make_shared<NvKit::NvIDevice>(
        1, QStringLiteral("1-1"), QSizeF(width, height), QStringLiteral("M"), QStringLiteral("N"), 0,
        NvKit::HidDeviceType::stHid, NvKit::NvDeviceFunction::allFalse(),
        NvKit::NvDeviceMaxMinParameter::defaultValue());
    for (const auto& slot : device->pictures()) {
        // Starts all white, then blackens every third pixel of each row; the start column shifts
        // by one per row and by the slot's index, giving diagonal stripes (slot 1, row 0 starts at
        // column 1; row 1 at column 2).
        cv::Mat bgr(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
        for (int row = 0; row < height; ++row) {
            for (int column = (row + slot->index) % 3; column < width; column += 3) {
                bgr.at<cv::Vec3b>(row, column) = cv::Vec3b(0, 0, 0);
            }
        }
        slot->setCvImage(NvKit::NvCvImage::fromMat(bgr));
    }
    return device;
}

void EncodeTwelvePictures(benchmark::State& state) {
    const auto device = deviceWithPictures();
    for (auto _ : state) {
        for (int i = 0; i < pictureCount; ++i) {
            // DoNotOptimize keeps the encoded result from being discarded as unused, so the
            // encoding itself is timed.
            benchmark::DoNotOptimize(device->generateImageData(i));
        }
    }
}
BENCHMARK(EncodeTwelvePictures)->Unit(benchmark::kMicrosecond);

void DecodeTwelvePictures(benchmark::State& state) {
    const auto device = deviceWithPictures();
    std::vector<Plinthkit::Bytes> data;
    // The pictures are encoded once, before the timed loop, so only decoding is measured.
    for (int i = 0; i < pictureCount; ++i) {
        data.push_back(*device->generateImageData(i));
    }
    for (auto _ : state) {
        for (const auto& bytes : data) {
            benchmark::DoNotOptimize(NvKit::ImageDrawUtils::drawImage(bytes, QSizeF(width, height)));
        }
    }
}
BENCHMARK(DecodeTwelvePictures)->Unit(benchmark::kMicrosecond);

// As a picture read from a device goes: decode, then into a picture matrix.
void DecodeTwelvePicturesIntoMatrices(benchmark::State& state) {
    const auto device = deviceWithPictures();
    std::vector<Plinthkit::Bytes> data;
    for (int i = 0; i < pictureCount; ++i) {
        data.push_back(*device->generateImageData(i));
    }
    for (auto _ : state) {
        for (const auto& bytes : data) {
            // Times the decode plus the conversion into a matrix, to compare against the decode
            // alone above.
            benchmark::DoNotOptimize(
                NvKit::NvCvImage::fromImage(NvKit::ImageDrawUtils::drawImage(bytes, QSizeF(width, height))));
        }
    }
}
BENCHMARK(DecodeTwelvePicturesIntoMatrices)->Unit(benchmark::kMicrosecond);

void ParameterBlockRoundTrip(benchmark::State& state) {
    Plinthkit::Bytes block(2048);
    // Byte i is (i * 31 + 7) cut to 8 bits, so the block is not uniform (i = 9 gives 286, stored
    // as 30).
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    for (auto _ : state) {
        // Each iteration parses the whole block anew and reads its data back.
        const auto parameter = NvKit::Parameter::fromBlock(block);
        benchmark::DoNotOptimize(parameter->data());
    }
}
BENCHMARK(ParameterBlockRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace
