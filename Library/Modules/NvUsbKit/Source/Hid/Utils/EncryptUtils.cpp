#include "NvUsbKit/Source/Hid/Utils/EncryptUtils.h"

namespace NvUsbKit {
namespace {

constexpr std::array<std::uint16_t, 256> makeTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = i;
        for (int step = 0; step < 8; ++step) {
            value = (value & 1u) ? (value >> 1) ^ 0x8408u : value >> 1;
        }
        table[i] = static_cast<std::uint16_t>(value);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> table = makeTable();
static_assert(table[1] == 0x1189 && table[128] == 0x8408);

} // namespace

const std::array<std::uint16_t, 256> EncryptUtils::crc16CcittTable = table;

std::uint16_t EncryptUtils::calUsbCrc(Plinthkit::ByteView data) {
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : data) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ byte) & 0xFFu]);
    }
    return crc;
}

} // namespace NvUsbKit
