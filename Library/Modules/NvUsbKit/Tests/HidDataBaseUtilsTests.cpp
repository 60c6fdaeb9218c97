/*
 * Checks the byte-level helpers directly. `stringFromWchar` turns wide text into UTF-8 and cuts it
 * at the first zero. Every wrapper, given a null handle, fails without throwing, and closing a
 * null handle leaves it null.
 */
#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"
#include "NvUsbKit/Source/Hid/Utils/HidPackBaseUtils.h"

#include <gtest/gtest.h>

namespace NvUsbKit {
namespace {

TEST(HidDataBaseUtils, StringFromWcharDecodesUtf32) {
    EXPECT_EQ(HidDataBaseUtils::stringFromWchar(L"AB"), "AB");
    EXPECT_EQ(HidDataBaseUtils::stringFromWchar(L""), "");
    EXPECT_EQ(HidDataBaseUtils::stringFromWchar(nullptr), "");
    // Two-, three- and four-byte UTF-8 forms.
    const wchar_t mixed[] = {0xE9, 0x20AC, 0x1F600, 0};
    EXPECT_EQ(HidDataBaseUtils::stringFromWchar(mixed), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // Units that are no scalar value do not produce broken UTF-8.
    const wchar_t invalid[] = {L'A', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'B', 0};
    EXPECT_EQ(HidDataBaseUtils::stringFromWchar(invalid), "A\xEF\xBF\xBD\xEF\xBF\xBD"
                                                          "B");
    // Counting stops at the first zero unit.
    const wchar_t early[] = {L'X', 0, L'Y', 0};
    EXPECT_EQ(HidDataBaseUtils::stringFromWchar(early), "X");
}

// Every read and write below must return false or no pack when the handle is null.
TEST(HidPackBaseUtils, NoHandleFailsWithoutTouchingTheTransport) {
    HidHandlePtr none;
    EXPECT_FALSE(HidPackBaseUtils::write(HidPack::readDeviceMode(), none));
    EXPECT_FALSE(HidPackBaseUtils::read(HidPack::readDeviceMode(), none));
    EXPECT_FALSE(HidPackBaseUtils::read(none));
    EXPECT_FALSE(HidDataBaseUtils::readDataFromDevice(none));
    EXPECT_FALSE(HidDataBaseUtils::writeData(Plinthkit::Bytes{0x7E}, none));
    HidDataBaseUtils::drainInput(none);
    HidPackBaseUtils::close(none);
    EXPECT_EQ(none, nullptr);
}

} // namespace
} // namespace NvUsbKit
