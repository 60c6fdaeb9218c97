#pragma once

#include <QJsonValue>
#include <cmath>
#include <cstdint>
#include <optional>

namespace NvKit {

// The value as an integer in [low, high], when it is a JSON number with no fraction inside that range.
inline std::optional<std::int64_t> jsonInteger(const QJsonValue& value, std::int64_t low, std::int64_t high) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number < static_cast<double>(low) ||
        number > static_cast<double>(high)) {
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
