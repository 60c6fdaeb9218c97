#pragma once

#include <QStringView>
#include <optional>

namespace NvKit {

// The microcontroller of a HID device and, with the same numbers, the content kinds of a firmware
// package ("1" to "9" name its image files).
enum class HidDeviceType : int {
    stDfu = 1,      // a device in USB DFU mode (DfuSe image); also any microcontroller text not known
    stHid = 2,      // microcontroller text "STM32..."
    xtHid = 3,      // number only
    exFlashBin = 4, // the external-flash image of a package
    nordicBle = 5,  // number only
    htHid = 6,      // microcontroller text "HT32..."
    ex2 = 7,        // "EX2-..."
    ex3 = 8,        // "EX3-..."
    ex4 = 9,        // "EX4-..."
};

// The kind for a number 1 to 9; no value for any other number.
std::optional<HidDeviceType> hidDeviceTypeFromRaw(int rawValue);

inline int rawValue(HidDeviceType type) {
    return static_cast<int>(type);
}

// The kind of the microcontroller text a HID device reports. The prefixes are compared case-sensitively,
// in a fixed order; a text that starts with none of them (the empty text too) is `stDfu`.
HidDeviceType getType(QStringView mcuText);

} // namespace NvKit
