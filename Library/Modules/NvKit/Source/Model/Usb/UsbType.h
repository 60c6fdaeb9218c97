#pragma once

#include <QString>

namespace NvKit {

// How a device is attached: in USB DFU mode or as a HID device.
enum class UsbType {
    dfu,
    hid,
    unKnow,
};

// The case name, as a device description prints it.
inline QString toString(UsbType type) {
    switch (type) {
    case UsbType::dfu:
        return QStringLiteral("dfu");
    case UsbType::hid:
        return QStringLiteral("hid");
    case UsbType::unKnow:
        break;
    }
    return QStringLiteral("unKnow");
}

} // namespace NvKit
