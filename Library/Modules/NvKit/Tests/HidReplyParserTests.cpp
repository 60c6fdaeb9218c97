// The reply parsers, on payloads built in the test.
#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"
#include "NvKit/Source/Utils/UsbUtils/ParameterWire.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace NvKit {
namespace {

using NvUsbKit::HidCommand;
using NvUsbKit::HidPack;
using Plinthkit::Bytes;

Bytes words(std::initializer_list<std::uint16_t> values) {
    Bytes bytes;
    for (const auto value : values) {
        Plinthkit::append(bytes, value);
    }
    return bytes;
}

TEST(HidReplyParser, StateIsTheFirstByteWhenItNamesAMode) {
    EXPECT_EQ(HidUtils::parseState(Bytes{0}), NvDeviceState::bootloader);
    EXPECT_EQ(HidUtils::parseState(Bytes{1, 9}), NvDeviceState::app);
    EXPECT_EQ(HidUtils::parseState(Bytes{2}), NvDeviceState::unknow);
    EXPECT_EQ(HidUtils::parseState(Bytes{3}), std::nullopt);
    EXPECT_EQ(HidUtils::parseState(Bytes{}), std::nullopt);
}

TEST(HidReplyParser, TextDropsZeroBytesAndRefusesEmptyOrInvalidUtf8) {
    EXPECT_EQ(HidUtils::parseText(Bytes{'A', 0, 'B', 0, 0}), QStringLiteral("AB"));
    EXPECT_EQ(HidUtils::parseText(Bytes(8, 0)), QString()); // a name of zero bytes is an empty name
    EXPECT_EQ(HidUtils::parseText(Bytes{0xC3, 0xA9}), QStringLiteral("\u00e9"));
    EXPECT_EQ(HidUtils::parseText(Bytes{0xEF, 0xBB, 0xBF, 'x'}), QStringLiteral("\ufeffx"));
    EXPECT_EQ(HidUtils::parseText(Bytes{}), std::nullopt);
    EXPECT_EQ(HidUtils::parseText(Bytes{'a', 0xFF}), std::nullopt);
    EXPECT_EQ(HidUtils::parseText(Bytes{'a', 0xE2, 0x82}), std::nullopt); // cut off in a sequence
}

TEST(HidReplyParser, NumbersAreLittleEndianAndNeedTheirFullWidth) {
    EXPECT_EQ(HidUtils::parseCompanyId(Bytes{0x78, 0x56, 0x34, 0x12}), 0x12345678u);
    EXPECT_EQ(HidUtils::parseCompanyId(Bytes{1, 2, 3}), std::nullopt);
    EXPECT_EQ(HidUtils::parseModelId(Bytes{0x34, 0x12, 0xFF}), 0x1234);
    EXPECT_EQ(HidUtils::parseModelId(Bytes{0x34}), std::nullopt);

    EXPECT_EQ(HidUtils::parseLcdSize(words({128, 32})), QSizeF(128, 32));
    EXPECT_EQ(HidUtils::parseLcdSize(words({1024, 1024})), QSizeF(1024, 1024));
    EXPECT_EQ(HidUtils::parseLcdSize(Bytes{128, 0, 32}), std::nullopt);
    // A display this large is a damaged reply, not a display.
    EXPECT_EQ(HidUtils::parseLcdSize(words({1025, 32})), std::nullopt);
    EXPECT_EQ(HidUtils::parseLcdSize(words({128, 0xFFFF})), std::nullopt);
}

TEST(HidReplyParser, ValueListsDivideWholeAndNeedEveryValue) {
    EXPECT_EQ(HidUtils::readValues(words({125, 100, 90, 80, 70}), 5, 10),
              (std::vector<std::uint16_t>{12, 10, 9, 8, 7}));
    EXPECT_EQ(HidUtils::readValues(words({1, 2, 3, 4, 5, 6}), 5, 1),
              (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
    const Bytes nine(9, 1);
    EXPECT_EQ(HidUtils::readValues(nine, 5, 1), std::nullopt);
    EXPECT_EQ(HidUtils::readValues(std::optional<HidPack>{}, 5, 1), std::nullopt);
    EXPECT_EQ(HidUtils::readValues(words({1}), 1, 0), std::nullopt);
}

TEST(HidReplyParser, TemperatureCurveNeedsAKnownUnitAndTenPoints) {
    const auto fahrenheit =
        ParameterWire::temperatureLine(words({1, 400, 410, 420, 430, 440, 450, 460, 470, 480, 490}));
    ASSERT_TRUE(fahrenheit);
    EXPECT_EQ(fahrenheit->unit, TemperatureUnit::fahrenheit);
    EXPECT_EQ(fahrenheit->data,
              (std::vector<std::uint16_t>{400, 410, 420, 430, 440, 450, 460, 470, 480, 490}));

    EXPECT_EQ(ParameterWire::temperatureLine(words({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))->unit,
              TemperatureUnit::degreesCelsius);
    EXPECT_EQ(ParameterWire::temperatureLine(words({2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})), std::nullopt);
    EXPECT_EQ(ParameterWire::temperatureLine(words({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})), std::nullopt);
}

TEST(HidReplyParser, VoltageCurveIsInHundredthsOfAVolt) {
    const auto volts = ParameterWire::voltageLine(words({370, 0, 1, 65535, 5, 6, 7, 8, 9, 10}));
    ASSERT_TRUE(volts);
    ASSERT_EQ(volts->size(), 10u);
    EXPECT_DOUBLE_EQ((*volts)[0], 3.7);
    EXPECT_DOUBLE_EQ((*volts)[3], 655.35);
    EXPECT_EQ(ParameterWire::voltageLine(Bytes(19, 0)), std::nullopt);
}

TEST(HidReplyParser, PictureStreamStepIsDecidedByTheCommand) {
    const auto block = HidUtils::parseImageStep(HidPack(HidCommand{0x08, 0x00}, Bytes{0x05, 0xAA, 0xBB}), 0);
    ASSERT_TRUE(block);
    EXPECT_FALSE(block->end);
    EXPECT_EQ(block->data, (Bytes{0xAA, 0xBB}));

    const auto empty = HidUtils::parseImageStep(HidPack(HidCommand{0x08, 0x00}), 0);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->end);
    EXPECT_TRUE(empty->data.empty());

    const auto end = HidUtils::parseImageStep(HidPack(HidCommand::readPictureAck, Bytes{0x05, 0x06}), 0);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->end);
    EXPECT_TRUE(end->data.empty());

    EXPECT_EQ(HidUtils::parseImageStep(HidPack(HidCommand{0x07, 0x00}, Bytes{1, 2}), 0), std::nullopt);
    // A block of another picture than the one asked for is not part of this stream.
    EXPECT_EQ(HidUtils::parseImageStep(HidPack(HidCommand{0x08, 0x01}, Bytes{1, 2}), 0), std::nullopt);
}

} // namespace
} // namespace NvKit
