#pragma once

// The emulated DfuSe devices that the DFU tests and the whole-program runs plug in: internal flash on
// alt 0 (2 KiB pages, or the 16/64/128 KiB sectors of the larger parts), option bytes on alt 1.

#include "DfuEmulator/DfuSeDevice.h"

namespace DfuEmulator {

constexpr std::uint32_t flashBase = 0x0800'0000;
// The option bytes: one page of 16 bytes, readable and writable, not erasable.
constexpr std::uint32_t optionBytesBase = 0x1FFF'C000;
constexpr std::uint32_t optionBytesSize = 16;

inline FlashLayout pages2K() {
    return FlashLayout::uniform("Internal Flash  ", flashBase, 128, 2048);
}
inline FlashLayout sectors() {
    return FlashLayout(
        "Internal Flash  ",
        {FlashSegment{flashBase, {{4, 16 * 1024, 'g'}, {1, 64 * 1024, 'g'}, {7, 128 * 1024, 'g'}}}});
}
inline FlashLayout optionBytes() {
    return FlashLayout::uniform("Option Bytes  ", optionBytesBase, 1, optionBytesSize, 'e');
}

// A device as people have them: `flash` on alt 0, option bytes on alt 1. bcdDevice names the model
// (bits 15..6 are its id: 0x0d87 is model 54).
inline DeviceSetup dfuSeSetup(const FlashLayout& flash, std::uint16_t bcdDevice = 0x0d87) {
    DeviceSetup setup;
    setup.bcdDevice = bcdDevice;
    setup.alts = {flash, optionBytes()};
    return setup;
}

} // namespace DfuEmulator
