#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace NvKit {

// The USB ids of a device in DFU mode, as raw values.
enum class UsbIdentify : std::uint16_t {
    dfuVid = 0x0483,
    dfuPid = 0xDF11,
};

// The id for one of the two raw values; no value for any other number.
inline std::optional<UsbIdentify> usbIdentifyFromRaw(std::uint16_t rawValue) {
    switch (rawValue) {
    case static_cast<std::uint16_t>(UsbIdentify::dfuVid):
        return UsbIdentify::dfuVid;
    case static_cast<std::uint16_t>(UsbIdentify::dfuPid):
        return UsbIdentify::dfuPid;
    default:
        return std::nullopt;
    }
}

// The raw value as four lower-case hexadecimal digits ("0483", "df11").
inline QString stringValue(UsbIdentify identify) {
    return QStringLiteral("%1").arg(static_cast<std::uint16_t>(identify), 4, 16, QLatin1Char('0'));
}

} // namespace NvKit
