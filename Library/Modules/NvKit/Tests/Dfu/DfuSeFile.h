#pragma once

// DfuSe files built from the format, for the tests that flash one.

#include "StandInState.h"

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <vector>

namespace DfuTest {

// A DfuSe file part by part. Every length and count the format states follows from the parts unless it is
// given, so a test can make one of them disagree with what the file holds. The suffix's CRC is right.
struct DfuSeParts {
    struct Element {
        uint32_t address = 0;
        QByteArray data;
        std::optional<uint32_t> statedSize = std::nullopt;
    };
    struct Target {
        uint8_t alt = 0;
        std::vector<Element> elements;
        std::optional<uint32_t> statedSize = std::nullopt;  // of its elements, headers included
        std::optional<uint32_t> statedCount = std::nullopt; // of its elements
    };
    std::vector<Target> targets;
    uint16_t bcdDevice = 0x0d87;
    uint16_t idVendor = 0x0483;
    uint16_t idProduct = 0xdf11;
    std::optional<uint32_t> statedImageSize = std::nullopt; // of everything before the suffix
    std::optional<uint8_t> statedTargets = std::nullopt;
    QByteArray afterTargets = QByteArray(); // bytes between the last target and the suffix

    static QByteArray le32(uint32_t v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xFF);
        return b;
    }
    static QByteArray le16(uint16_t v) { return le32(v).left(2); }

    QByteArray build() const {
        QByteArray body;
        for (const Target& t : targets) {
            QByteArray elements;
            for (const Element& e : t.elements)
                elements += le32(e.address) + le32(e.statedSize.value_or(uint32_t(e.data.size()))) + e.data;
            body += QByteArray("Target") + char(t.alt) + le32(1) +
                    QByteArray("V1.0.3").leftJustified(255, '\0') +
                    le32(t.statedSize.value_or(uint32_t(elements.size()))) +
                    le32(t.statedCount.value_or(uint32_t(t.elements.size()))) + elements;
        }
        body += afterTargets;
        const QByteArray prefix = QByteArray("DfuSe") + char(1) +
                                  le32(statedImageSize.value_or(uint32_t(11 + body.size()))) +
                                  char(statedTargets.value_or(uint8_t(targets.size())));
        const QByteArray file = prefix + body + le16(bcdDevice) + le16(idProduct) + le16(idVendor) +
                                le16(0x011a) + "UFD" + char(16);
        return file + le32(DfuStandIn::dfuSuffixCrc(file));
    }
};

// A DfuSe file with one target (for alt 0) and one element, and a DFU suffix naming `bcdDevice`.
inline QByteArray dfuseFile(uint32_t address, const QByteArray& data, uint16_t bcdDevice = 0x0d87) {
    DfuSeParts parts;
    parts.targets = {{0, {{address, data}}}};
    parts.bcdDevice = bcdDevice;
    return parts.build();
}

} // namespace DfuTest
