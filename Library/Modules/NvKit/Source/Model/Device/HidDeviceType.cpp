/*
 * Turns raw numbers and reported microcontroller texts into HidDeviceType values. Numbers are
 * range-checked before the cast. Texts are tried against a fixed prefix table in order, and stDfu
 * is returned when none matches.
 */
#include "NvKit/Source/Model/Device/HidDeviceType.h"

#include <array>
#include <utility>

namespace NvKit {

std::optional<HidDeviceType> hidDeviceTypeFromRaw(int rawValue) {
    if (rawValue < 1 || rawValue > 9) {
        return std::nullopt;
    }
    return static_cast<HidDeviceType>(rawValue);
}

HidDeviceType getType(QStringView mcuText) {
    static constexpr std::array<std::pair<const char16_t*, HidDeviceType>, 5> prefixes{{
        {u"STM32", HidDeviceType::stHid},
        {u"HT32", HidDeviceType::htHid},
        {u"EX2-", HidDeviceType::ex2},
        {u"EX3-", HidDeviceType::ex3},
        {u"EX4-", HidDeviceType::ex4},
    }};
    // The first matching prefix wins. None of these prefixes begins another, so the order only
    // affects how soon a match is found.
    for (const auto& [prefix, type] : prefixes) {
        if (mcuText.startsWith(QStringView(prefix), Qt::CaseSensitive)) {
            return type;
        }
    }
    return HidDeviceType::stDfu;
}

} // namespace NvKit
