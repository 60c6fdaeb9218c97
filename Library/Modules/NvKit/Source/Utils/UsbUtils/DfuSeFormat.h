#pragma once

// A DfuSe file (DfuSe prefix, targets with their elements, USB DFU 1.1 suffix), in DfuSeFormat's field
// tables. Opening a file checks only its prefix and suffix and takes the first target's name (`parse`); a
// flash first reads the file whole (`image`), because dfu-util skips what it cannot place and still ends
// with status 0.
//
//   prefix   "DfuSe", version 1, the image's length (everything before the suffix), the target count
//   target   "Target", its alt setting, its name, the length of its elements, the element count
//   element  address, length, then that many bytes of data
//   suffix   bcdDevice, idProduct, idVendor, bcdDFU, "UFD", its length 16, the CRC of all before it

#include "NvUsbKit/Source/Model/UsbIdentify.h"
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
    // Whether the suffix's CRC is that of the bytes before it. The file is taken either way.
    bool crcMatches = false;

    int modelId() const { return bcdDevice >> 6; }
};

// A DfuSe file read whole: every target and element lies inside the file and fills the lengths it states.
struct DfuSeImage {
    // Where an element's data goes in the device.
    struct Element {
        std::uint32_t address = 0;
        std::uint32_t length = 0;
    };
    struct Target {
        std::uint8_t alternateSetting = 0;
        std::vector<Element> elements; // in the file's order
    };
    std::vector<Target> targets; // never empty
    std::uint16_t idVendor = 0;
    std::uint16_t idProduct = 0;

    // Whether the suffix names this device identity; 0xFFFF in either field stands for any id.
    bool isFor(NvUsbKit::UsbIdentify identity) const;
};

class DfuSeFormat {
public:
    DfuSeFormat() = delete;

    // From the start of the file.
    struct Prefix {
        static constexpr std::size_t signature = 0;     // 5 bytes: prefixSignature
        static constexpr std::size_t formatVersion = 5; // 1 byte: formatVersion
        static constexpr std::size_t imageSize = 6;     // 4 bytes, little-endian: the file less its suffix
        static constexpr std::size_t targetCount = 10;  // 1 byte
        static constexpr std::size_t length = 11;       // the first target follows
    };
    // Back from the end of the file: a field at n lies at count - n, count being the file's length.
    struct Suffix {
        static constexpr std::size_t bcdDevice = 16; // 2 bytes, little-endian: model id in bits 15..6,
                                                     // version in bits 5..0
        static constexpr std::size_t idProduct = 14; // 2 bytes, little-endian: read by `image` only
        static constexpr std::size_t idVendor = 12;  // 2 bytes, little-endian: read by `image` only
        static constexpr std::size_t bcdDfu = 10;    // 2 bytes, little-endian: bcdDfu
        static constexpr std::size_t signature = 8;  // 3 bytes: suffixSignature
        static constexpr std::size_t length = 5;     // 1 byte: suffixLength
        static constexpr std::size_t crc = 4;        // 4 bytes, little-endian: suffixCrc of the rest
    };
    // From the start of a target. Opening a file takes the name of the first "Target" found from byte 0.
    struct Target {
        static constexpr std::size_t signature = 0;        // 6 bytes: targetSignature
        static constexpr std::size_t alternateSetting = 6; // 1 byte: the alt setting it is written to
        static constexpr std::size_t named = 7;            // 4 bytes, not read
        static constexpr std::size_t name = 11;            // up to a zero byte; "V" and the version text
        static constexpr std::size_t size = 266;           // 4 bytes, little-endian: its elements' length
        static constexpr std::size_t elementCount = 270;   // 4 bytes, little-endian
        static constexpr std::size_t length = 274;         // its first element follows
    };
    // From the start of an element.
    struct Element {
        static constexpr std::size_t address = 0; // 4 bytes, little-endian
        static constexpr std::size_t size = 4;    // 4 bytes, little-endian: the data's length
        static constexpr std::size_t length = 8;  // the data follows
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

    // Reads the file whole: the checks of `parse`, then the image length, every target and every element.
    // None when any of them fails; `failure`, when given, says which. Reads nothing outside `file`.
    static std::optional<DfuSeImage> image(Plinthkit::ByteView file, QString* failure = nullptr);

    // The DFU suffix's CRC: CRC-32 (zlib's) without its final inversion.
    static std::uint32_t suffixCrc(Plinthkit::ByteView bytes);

    // The model ids a file of `modelId` fits: its own first, then the model that shares its firmware.
    static std::vector<int> modelIds(int modelId);
};

} // namespace NvKit
