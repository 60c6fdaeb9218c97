#pragma once

#include <QJsonValue>
#include <cmath>
#include <cstdint>
#include <optional>

namespace NvKit {

// Whether the number is finite, has no fraction and lies in [low, high] (as far as a double tells: past
// 2^53 it is no longer exact).
inline bool isWholeNumberIn(double number, std::int64_t low, std::int64_t high) {
    return std::isfinite(number) && std::trunc(number) == number && number >= static_cast<double>(low) &&
           number <= static_cast<double>(high);
}

// The value as an integer in [low, high], when it is a JSON number with no fraction inside that range.
inline std::optional<std::int64_t> jsonInteger(const QJsonValue& value, std::int64_t low, std::int64_t high) {
    if (!value.isDouble() || !isWholeNumberIn(value.toDouble(), low, high)) {
        return std::nullopt;
    }
    // Past 2^53 the double is no longer exact; ask the value for its own integer.
    const std::int64_t exact = value.toInteger(low);
    if (exact < low || exact > high) {
        return std::nullopt;
    }
    return exact;
}

} // namespace NvKit
