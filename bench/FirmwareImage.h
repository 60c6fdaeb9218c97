#pragma once

// The firmware image that the download benchmarks write: 256 KiB (or `size` bytes) in records of 48 bytes
// from the start of the internal flash; with `encryptEvery` n, every n-th record is encrypted.

#include "NvKit/Tests/HidDevice/FirmwarePackage.h"
#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <algorithm>
#include <vector>

namespace BenchSupport {

constexpr std::uint32_t imageBase = 0x0800'0000;
constexpr std::size_t imageSize = 256 * 1024;
constexpr std::size_t recordSize = 48;

inline std::vector<NvKit::Testing::ImageRecord> imageRecords(std::size_t size = imageSize,
                                                             std::size_t encryptEvery = 0) {
    std::vector<NvKit::Testing::ImageRecord> records;
    for (std::size_t at = 0; at < size; at += recordSize) {
        Plinthkit::Bytes data(std::min(recordSize, size - at));
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<std::uint8_t>((at + i) * 31);
        }
        const bool encrypted = encryptEvery != 0 && records.size() % encryptEvery == 0;
        records.push_back({static_cast<std::uint32_t>(imageBase + at), std::move(data), encrypted});
    }
    return records;
}

} // namespace BenchSupport
