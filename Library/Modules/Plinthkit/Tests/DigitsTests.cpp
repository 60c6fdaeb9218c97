/*
 * Checks fromDigits, which takes plain digits of the base in either letter case, with leading
 * zeros allowed. It gives no value for signs, prefixes, spaces, empty text, digits outside the
 * base, or anything too large for the target type.
 */
#include "Plinthkit/Source/CommonUtil/Digits.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace Plinthkit {
namespace {

TEST(Digits, OnlyDigitsOfTheBaseThatFitTheType) {
    const struct {
        const char* text;
        int base;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"1F000", 16, 0x1F000},
        {"0001f000", 16, 0x1F000},
        {"FFFFFFFF", 16, 0xFFFFFFFF},
        {"100000000", 16, {}},
        {"0x1F000", 16, {}},
        {"1F000 ", 16, {}},
        {"", 16, {}},
        {"4294967295", 10, 4294967295u},
        {"4294967296", 10, {}},
        {"+7", 10, {}},
        {"-7", 10, {}},
        {"1F", 10, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromDigits<std::uint32_t>(c.text, c.base), c.value) << c.text;
    }
    EXPECT_EQ(fromDigits<std::uint8_t>("aB", 16), 0xAB);
    EXPECT_EQ(fromDigits<std::uint8_t>("1g", 16), std::nullopt);
}

} // namespace
} // namespace Plinthkit
