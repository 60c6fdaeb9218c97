#pragma once

// DfuSe files built from the format, for the tests that flash one.

#include "StandInState.h"

#include <QByteArray>
#include <cstdint>

namespace DfuTest {

// A DfuSe file with one target (for alt 0) and one element, and a DFU suffix naming `bcdDevice`.
inline QByteArray dfuseFile(uint32_t address, const QByteArray& data, uint16_t bcdDevice = 0x0d87) {
    auto le32 = [](uint32_t v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xFF);
        return b;
    };
    auto le16 = [&](uint16_t v) { return le32(v).left(2); };
    const QByteArray element = le32(address) + le32(uint32_t(data.size())) + data;
    const QByteArray target = QByteArray("Target") + char(0) + le32(1) +
                              QByteArray("V1.0.3").leftJustified(255, '\0') + le32(uint32_t(element.size())) +
                              le32(1) + element;
    const QByteArray prefix = QByteArray("DfuSe") + char(1) + le32(uint32_t(11 + target.size())) + char(1);
    const QByteArray body =
        prefix + target + le16(bcdDevice) + le16(0xdf11) + le16(0x0483) + le16(0x011a) + "UFD" + char(16);
    return body + le32(DfuStandIn::dfuSuffixCrc(body));
}

} // namespace DfuTest
