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

// Eight bytes per step instead of one: slice k gives the register contribution of a byte that still has k
// bytes to travel. Same result as the one-table loop, without its serial dependency on every byte.
using Slices = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr Slices makeSlices() {
    Slices slices{};
    slices[0] = table;
    for (std::size_t k = 1; k < slices.size(); ++k) {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint16_t previous = slices[k - 1][i];
            slices[k][i] = static_cast<std::uint16_t>((previous >> 8) ^ table[previous & 0xFFu]);
        }
    }
    return slices;
}

constexpr Slices slices = makeSlices();

} // namespace

const std::array<std::uint16_t, 256> EncryptUtils::crc16CcittTable = table;

std::uint16_t EncryptUtils::calUsbCrc(Plinthkit::ByteView data) {
    unsigned crc = 0;
    const std::size_t size = data.size();
    std::size_t i = 0;
    for (; size - i >= 8; i += 8) {
        crc = slices[7][(crc ^ data[i]) & 0xFFu] ^ slices[6][((crc >> 8) ^ data[i + 1]) & 0xFFu] ^
              slices[5][data[i + 2]] ^ slices[4][data[i + 3]] ^ slices[3][data[i + 4]] ^
              slices[2][data[i + 5]] ^ slices[1][data[i + 6]] ^ slices[0][data[i + 7]];
    }
    for (; i < size; ++i) {
        crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFFu];
    }
    return static_cast<std::uint16_t>(crc);
}

} // namespace NvUsbKit
