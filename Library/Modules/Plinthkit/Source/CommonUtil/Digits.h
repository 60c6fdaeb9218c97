#pragma once

// Whole numbers written as digits only, read through std::from_chars.

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>

namespace Plinthkit {

// The number that `digits` writes in `base` (10, or 16 in either letter case). No value unless every
// character is a digit of that base (no sign, no "0x", no blanks, not empty) and the number fits T.
template <std::unsigned_integral T> std::optional<T> fromDigits(std::string_view digits, int base = 10) {
    T value{};
    const char* const end = digits.data() + digits.size();
    const auto [stop, status] = std::from_chars(digits.data(), end, value, base);
    if (digits.empty() || status != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace Plinthkit
