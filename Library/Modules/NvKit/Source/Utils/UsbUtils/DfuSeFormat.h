#pragma once

// The parts of a DfuSe file (DfuSe prefix, USB DFU 1.1 suffix) that the reader uses, in DfuSeFormat's
// field tables. The images inside the file are not examined: dfu-util flashes the file whole.

#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace NvKit {

struct DfuSeFacts {
    std::uint16_t bcdDevice = 0;
    std::optional<QString> target;

    int modelId() const { return bcdDevice >> 6; }
};

class DfuSeFormat {
public:
    DfuSeFormat() = delete;

    // From the start of the file.
    struct Prefix {
        static constexpr std::size_t signature = 0;     // 5 bytes: prefixSignature
        static constexpr std::size_t formatVersion = 5; // 1 byte: formatVersion
    };
    // Back from the end of the file: a field at n lies at count - n, count being the file's length.
    struct Suffix {
        static constexpr std::size_t bcdDevice = 16; // 2 bytes, little-endian: model id in bits 15..6,
                                                     // version in bits 5..0
        static constexpr std::size_t idProduct = 14; // 2 bytes, not read
        static constexpr std::size_t idVendor = 12;  // 2 bytes, not read
        static constexpr std::size_t bcdDfu = 10;    // 2 bytes, little-endian: bcdDfu
        static constexpr std::size_t signature = 8;  // 3 bytes: suffixSignature
        static constexpr std::size_t length = 5;     // 1 byte: suffixLength
        static constexpr std::size_t crc = 4;        // 4 bytes, not checked
    };
    // From the first target prefix signature in the file, searched from byte 0.
    struct Target {
        static constexpr std::size_t signature = 0; // 6 bytes: targetSignature
        static constexpr std::size_t name = 11;     // up to a zero byte; "V" and the version text
    };

    static constexpr std::string_view prefixSignature = "DfuSe";
    static constexpr std::uint8_t formatVersion = 1;
    static constexpr std::uint16_t bcdDfu = 0x011A;
    static constexpr std::string_view suffixSignature = "UFD";
    static constexpr std::size_t suffixLength = 16;
    static constexpr std::string_view targetSignature = "Target";

    // Checks prefix and suffix in this order; throws NvError with VrlFileReadError::signatureError,
    // fileVersionError or suffixError. Reads nothing outside `file`.
    static DfuSeFacts parse(Plinthkit::ByteView file);

    // The model ids a file of `modelId` fits: its own first, then the model that shares its firmware.
    static std::vector<int> modelIds(int modelId);
};

} // namespace NvKit
