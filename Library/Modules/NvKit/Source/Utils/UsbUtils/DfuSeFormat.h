#pragma once

// The parts of a DfuSe file (DfuSe prefix, USB DFU 1.1 suffix) that the reader uses. Offsets in bytes;
// count is the file's length.
//
//   place                  width  field
//   0                      5      signature "DfuSe"
//   5                      1      format version, 1
//   count - 16             2      bcdDevice, little-endian: model id in bits 15..6, version in bits 5..0
//   count - 14             2      idProduct (not read)
//   count - 12             2      idVendor (not read)
//   count - 10             2      bcdDFU, little-endian 0x011A
//   count - 8              3      suffix signature "UFD"
//   count - 5              1      suffix length, 16
//   count - 4              4      CRC (not checked)
//   first "Target" + 0     6      target prefix signature "Target", searched from byte 0
//   first "Target" + 11    ...    target name, up to a zero byte; "V" + version text gives the version
//
// The images inside the file are not examined: dfu-util flashes the file whole.

#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace NvKit {

struct DfuSeFacts {
    std::uint16_t bcdDevice = 0;
    std::optional<QString> target;

    int modelId() const { return bcdDevice >> 6; }
};

class DfuSeFormat {
public:
    DfuSeFormat() = delete;

    // Checks prefix and suffix in this order; throws NvError with VrlFileReadError::signatureError,
    // fileVersionError or suffixError. Reads nothing outside `file`.
    static DfuSeFacts parse(Plinthkit::ByteView file);

    // The model ids a file of `modelId` fits: its own first, then the model that shares its firmware.
    static std::vector<int> modelIds(int modelId);
};

} // namespace NvKit
