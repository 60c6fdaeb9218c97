#pragma once

// DfuSe files that open as the reader allows but must not be flashed as they are, beside files the flash
// must take, for a device of model 54 whose alt 0 is internal flash from 0x08000000 and whose alt 1 holds
// its option bytes. Without the check before the run, dfu-util "flashes" most of the refused ones with exit
// status 0: it passes over a target for an alt setting the device lacks, writes nothing of an element
// count it cannot read and says only that bytes were left over, and takes any vendor and product.

#include "DfuSeFile.h"

#include <QByteArray>
#include <cstdint>
#include <ostream>
#include <vector>

namespace DfuTest {

struct DfuSeFileCase {
    const char* name;
    QByteArray file;
    // What the failure says (part of its detail); empty for a file that is flashed.
    QByteArray refusal;
    // Where the file's image lies: a flashed file leaves it in the device.
    uint32_t address = 0x08000000;
    QByteArray image = QByteArray();
};
inline void PrintTo(const DfuSeFileCase& c, std::ostream* out) {
    *out << c.name;
}

inline std::vector<DfuSeFileCase> dfuSeFileCases() {
    const uint32_t base = 0x08000000;
    const QByteArray image(4096, char(0x3C));
    auto oneElement = [&](uint8_t alt = 0) {
        DfuSeParts parts;
        parts.targets = {{alt, {{base, image}}}};
        return parts;
    };
    auto with = [&](auto change) {
        DfuSeParts parts = oneElement();
        change(parts);
        return parts.build();
    };
    return {
        {"ATargetForAnAltSettingTheDeviceLacks", oneElement(9).build(), "target for alt setting 9", base,
         image},
        {"AnElementCountNoElementAnswers", with([](DfuSeParts& p) { p.targets[0].statedCount = 0xFFFFFFFF; }),
         "states 4294967295 elements", base, image},
        {"MoreElementsStatedThanTheTargetHolds", with([](DfuSeParts& p) { p.targets[0].statedCount = 2; }),
         "states 2 elements", base, image},
        {"ASuffixForAnotherDevice", with([](DfuSeParts& p) {
             p.idVendor = 0x1234;
             p.idProduct = 0x5678;
         }),
         "suffix is for device 1234:5678", base, image},
        {"ASuffixForAnotherProductOfTheMaker", with([](DfuSeParts& p) { p.idProduct = 0x5740; }),
         "suffix is for device 0483:5740", base, image},
        {"ATargetShorterThanItsElement", with([](DfuSeParts& p) { p.targets[0].statedSize = 100; }),
         "element 1 of target 1 states 4096 bytes", base, image},
        {"ATargetLongerThanItsElement", with([](DfuSeParts& p) {
             p.targets[0].statedSize = 4104 + 8;
             p.afterTargets = QByteArray(8, '\0');
         }),
         "its 1 elements take 4104", base, image},
        {"AnElementPastTheEndOfTheFile",
         with([](DfuSeParts& p) { p.targets[0].elements[0].statedSize = 9000; }),
         "element 1 of target 1 states 9000 bytes", base, image},
        {"AnImageSizeThatDisagrees", with([](DfuSeParts& p) { p.statedImageSize = 5; }),
         "prefix states an image of 5 bytes", base, image},
        {"BytesAfterTheLastTarget", with([](DfuSeParts& p) { p.afterTargets = QByteArray(10, 'x'); }),
         "10 bytes after its last target", base, image},
        {"MoreTargetsStatedThanTheFileHolds", with([](DfuSeParts& p) { p.statedTargets = 2; }),
         "target 2 of 2 is not in the image", base, image},
        {"NoTargetAtAll", with([](DfuSeParts& p) { p.targets.clear(); }), "it holds no target", base, image},

        {"ForTheDeviceInDfuMode", oneElement().build(), {}, base, image},
        {"ForTheDeviceInApplicationMode", with([](DfuSeParts& p) { p.idProduct = 0x5750; }), {}, base, image},
        {"ForAnyDevice",
         with([](DfuSeParts& p) {
             p.idVendor = 0xFFFF;
             p.idProduct = 0xFFFF;
         }),
         {},
         base,
         image},
        {"ForAnyProductOfTheMaker", with([](DfuSeParts& p) { p.idProduct = 0xFFFF; }), {}, base, image},
        {"TwoElementsInOneTarget",
         with([&](DfuSeParts& p) {
             p.targets[0].elements = {{base, image.left(2048)}, {base + 2048, image.mid(2048)}};
         }),
         {},
         base,
         image},
    };
}

} // namespace DfuTest
