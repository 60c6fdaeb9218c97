#pragma once

#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <array>
#include <cstdint>

namespace NvUsbKit {

class EncryptUtils {
public:
    // Lookup table of the reflected CRC-16 polynomial 0x1021 (0x8408 reflected): entry i is the register
    // after shifting byte i through eight reflected steps.
    static const std::array<std::uint16_t, 256> crc16CcittTable;

    // CRC-16/KERMIT: register starts at 0, no final XOR. "123456789" gives 0x2189.
    static std::uint16_t calUsbCrc(Plinthkit::ByteView data);
};

} // namespace NvUsbKit
