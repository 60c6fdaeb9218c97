#pragma once

// DfuSe files that open as the reader allows but must not be flashed as they are, beside files the flash
// must take, for a device of model 54 whose alt 0 is internal flash of 128 pages of 2 KiB from 0x08000000
// and whose alt 1 holds its option bytes. Without the check before the run, dfu-util "flashes" most of the
// refused ones with exit status 0: it passes over a target for an alt setting the device lacks, writes
// nothing of an element count it cannot read and says only that bytes were left over, takes any vendor
// and product, and writes the option bytes (which hold the read-out and write protection) as readily as
// the flash. Of overlapping elements, and of a file with an element that runs past the flash's end, it
// writes what comes first before it fails. An empty element it passes over, writing and erasing nothing.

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
    const uint32_t middle = base + 0x20000;
    const QByteArray other(4096, char(0x5A));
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
        {"ATargetForTheOptionBytes", with([](DfuSeParts& p) {
             p.targets = {{1, {{0x1FFFC000, QByteArray(16, '\0')}}}};
         }),
         "target for alt setting 1", base, image},
        {"TwoElementsThatOverlap", with([&](DfuSeParts& p) {
             p.targets[0].elements = {{middle, image}, {middle + 2048, other}};
         }),
         "element 2 of target 1 (4096 bytes at 0x08020800) overlaps element 1 of target 1", base, image},
        {"TwoTargetsThatOverlap", with([&](DfuSeParts& p) {
             p.targets = {{0, {{middle, image}}}, {0, {{middle + 2048, other}}}};
         }),
         "element 1 of target 2 (4096 bytes at 0x08020800) overlaps element 1 of target 1", base, image},
        {"AnElementPastTheEndOfTheFlash", with([&](DfuSeParts& p) {
             p.targets[0].elements = {{base, image}, {base + 127 * 2048, other}};
         }),
         "element 2 of target 1 (4096 bytes at 0x0803F800) does not lie in", base, image},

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
        {"TwoTargetsSideBySide",
         with([&](DfuSeParts& p) {
             p.targets = {{0, {{middle, image}}}, {0, {{middle + 4096, other}}}};
         }),
         {},
         middle,
         image + other},
        {"TwoElementsInOnePage",
         with([&](DfuSeParts& p) {
             p.targets[0].elements = {{middle, image.left(1024)}, {middle + 1024, other.left(1024)}};
         }),
         {},
         middle,
         image.left(1024) + other.left(1024)},
        {"AnEmptyElementBesideTheImage",
         with([&](DfuSeParts& p) {
             p.targets[0].elements = {{base, image}, {base + 0x10000, QByteArray()}};
         }),
         {},
         base,
         image},
    };
}

} // namespace DfuTest
