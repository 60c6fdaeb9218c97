/*
 * Checks how device replies and parameter blocks become values, and how a Parameter is written
 * back as a block. put16 and get16 place and read little-endian 16-bit numbers at byte offsets, so
 * each test builds its input and checks its output by offset. Offset 14 holds the temperature
 * unit, 26, 28, 76, 78 and 80 the five TCR values, 36 to 54 the power curve in tenths of a watt,
 * 56 to 74 the temperature curve and 84 the LCD light. Parameter::fromBlock keeps the bytes it
 * reads as raw data, hidRecord makes a record with none, and data() writes either kind.
 */
#include "NvKit/Source/Model/Customize/Parameter.h"
#include "NvKit/Source/Model/Device/NvDeviceFunction.h"
#include "NvKit/Source/Model/Device/NvDeviceMaxMinParameter.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace NvKit;
using Plinthkit::Bytes;

namespace {

// Low byte first: 0x0102 at offset 26 puts 0x02 in byte 26 and 0x01 in byte 27, the order the
// parsers under test read.
void put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes.at(at) = static_cast<std::uint8_t>(value & 0xFF);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t get16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

// A record built from values, as a HID read makes it.
Parameter hidRecord(std::vector<std::uint16_t> power, TemperatureLine first) {
    // Per NewBlockFromValues, 11 to 15 land at offsets 26, 28, 76, 78 and 80 and 50 at offset 84,
    // while 21 to 25, the second and third curves and the ten 3.7 V points leave no trace in the
    // written block.
    return Parameter(11, 12, 13, 14, 15, 21, 22, 23, 24, 25, 50, std::move(power), std::move(first),
                     TemperatureLine(TemperatureUnit::fahrenheit, {}), TemperatureLine(0),
                     std::vector<double>(10, 3.7));
}

} // namespace

TEST(NvDeviceFunction, FlagsFollowReplyBytes) {
    // Eight flag bytes in order; the last is 0x02, not 1, so its flag stays off.
    const Bytes reply{0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02};
    const auto function = NvDeviceFunction::fromData(reply);
    ASSERT_TRUE(function);
    EXPECT_EQ(*function, (NvDeviceFunction{true, false, true, true, false, false, false, false}));
    EXPECT_TRUE(function->customize());

    // Seven bytes are one short of the eight flags, so no value is made.
    EXPECT_FALSE(NvDeviceFunction::fromData(Bytes(7, 0x01)));

    // Only the value 1 sets a flag; bytes past the eighth are ignored.
    const auto others = NvDeviceFunction::fromData(Bytes{0x02, 0xFF, 0, 0, 0x01, 0x01, 0x01, 0x01, 0x01});
    ASSERT_TRUE(others);
    EXPECT_EQ(*others, (NvDeviceFunction{false, false, false, false, true, true, true, true}));
    // Here the first four flags are off and the last four on, and customize() is false.
    EXPECT_FALSE(others->customize());
    EXPECT_FALSE(NvDeviceFunction::allFalse().customize());
}

// Each field is a little-endian 16-bit number at its own even offset. Power is in tenths and loses
// its remainder (0x0807 = 2055 reads as 205, 99 as 9), voltage is in hundredths (0x015E = 350
// reads as 3.5), and the rest read as they stand; 0xFFFF reads as 65535, so that field is not
// signed.
TEST(NvDeviceMaxMinParameter, EveryReplyOffsetAndScale) {
    struct Field {
        std::size_t offset;
        std::uint16_t raw;
        std::function<double(const NvDeviceMaxMinParameter&)> read;
        double expected;
    };
    const Field fields[] = {
        {0, 0x0807, [](auto& l) { return l.maxPower; }, 205}, // 2055 tenths of a watt
        {2, 99, [](auto& l) { return l.minPower; }, 9},
        {4, 300, [](auto& l) { return l.maxCelsiusTemperature; }, 300},
        {6, 101, [](auto& l) { return l.minCelsiusTemperature; }, 101},
        {8, 801, [](auto& l) { return l.maxTcrNi; }, 801},
        {10, 10, [](auto& l) { return l.minTcrNi; }, 10},
        {12, 802, [](auto& l) { return l.maxTcrTi; }, 802},
        {14, 11, [](auto& l) { return l.minTcrTi; }, 11},
        {16, 803, [](auto& l) { return l.maxTcrSs; }, 803},
        {18, 12, [](auto& l) { return l.minTcrSs; }, 12},
        {20, 804, [](auto& l) { return l.maxTcrM1; }, 804},
        {22, 13, [](auto& l) { return l.minTcrM1; }, 13},
        {24, 805, [](auto& l) { return l.maxTcrM2; }, 805},
        {26, 14, [](auto& l) { return l.minTcrM2; }, 14},
        {28, 0x015E, [](auto& l) { return l.maxVoltage; }, 3.5},
        {30, 251, [](auto& l) { return l.minVoltage; }, 2.51},
        {32, 590, [](auto& l) { return l.maxFahrenheitTemperature; }, 590},
        {34, 0xFFFF, [](auto& l) { return l.minFahrenheitTemperature; }, 65535},
    };
    // The eighteen fields fill bytes 0 to 35; the 0xEE filler in bytes 36 to 39 must change no
    // value.
    Bytes reply(40, 0xEE); // four bytes past the reply's end are ignored
    for (const auto& f : fields) {
        put16(reply, f.offset, f.raw);
    }
    const auto limits = NvDeviceMaxMinParameter::fromData(reply);
    ASSERT_TRUE(limits);
    for (const auto& f : fields) {
        EXPECT_DOUBLE_EQ(f.read(*limits), f.expected) << "offset " << f.offset;
    }
    // 36 bytes, the end of the last field, is the shortest reply accepted; 35 gives nothing.
    EXPECT_FALSE(NvDeviceMaxMinParameter::fromData(Bytes(35, 0)));
    EXPECT_TRUE(NvDeviceMaxMinParameter::fromData(Bytes(36, 0)));
}

TEST(NvDeviceMaxMinParameter, DefaultLimits) {
    const auto d = NvDeviceMaxMinParameter::defaultValue();
    EXPECT_EQ(d.maxPower, 1);
    EXPECT_EQ(d.minPower, 0);
    EXPECT_EQ(d.maxCelsiusTemperature, 315);
    EXPECT_EQ(d.minCelsiusTemperature, 100);
    EXPECT_EQ(d.maxFahrenheitTemperature, 600);
    EXPECT_EQ(d.minFahrenheitTemperature, 200);
    for (auto [max, min] : {std::pair{d.maxTcrNi, d.minTcrNi},
                            {d.maxTcrTi, d.minTcrTi},
                            {d.maxTcrSs, d.minTcrSs},
                            {d.maxTcrM1, d.minTcrM1},
                            {d.maxTcrM2, d.minTcrM2}}) {
        EXPECT_EQ(max, 1000);
        EXPECT_EQ(min, 0);
    }
    EXPECT_EQ(d.maxVoltage, 1.0);
    EXPECT_EQ(d.minVoltage, 0.0);
}

// From a block, power points come back in whole watts (1234 tenths reads as 123, 2134 as 213), and
// the same ten temperature points fill all three curves.
TEST(ParameterBlock, ReadsEveryOffsetWithItsScale) {
    Bytes block(2048);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i * 7 + 3); // no byte means anything by accident
    }
    put16(block, 14, 0); // Celsius
    put16(block, 26, 0x0102);
    put16(block, 28, 0x0203);
    for (std::uint16_t i = 0; i < 10; ++i) {
        put16(block, 36 + 2 * i, static_cast<std::uint16_t>(1234 + 100 * i)); // tenths of a watt
        put16(block, 56 + 2 * i, static_cast<std::uint16_t>(200 + i));
    }
    put16(block, 76, 0x0304);
    put16(block, 78, 0x0405);
    put16(block, 80, 0x0506);
    put16(block, 84, 0x0607);

    const auto parameter = Parameter::fromBlock(block);
    ASSERT_TRUE(parameter);
    EXPECT_EQ(parameter->deviceType(), UsbType::dfu);
    EXPECT_EQ(parameter->rawData(), block);
    EXPECT_EQ(parameter->tcrValue, ParameterValue(0x0102, 0x0203, 0x0304, 0x0405, 0x0506));
    // Power values are not read from the block: they are zero despite the nonzero filler, and
    // likewise every voltage point is 3.0 whatever the bytes hold.
    EXPECT_EQ(parameter->powerValue, ParameterValue(0, 0, 0, 0, 0));
    EXPECT_EQ(parameter->lcdLigth, 0x0607);
    EXPECT_EQ(parameter->powerLine,
              (std::vector<std::uint16_t>{123, 133, 143, 153, 163, 173, 183, 193, 203, 213}));
    const std::vector<std::uint16_t> temperatures{200, 201, 202, 203, 204, 205, 206, 207, 208, 209};
    for (int line = 0; line < 3; ++line) {
        EXPECT_EQ(parameter->temperatureLineFor(line),
                  TemperatureLine(TemperatureUnit::degreesCelsius, temperatures));
    }
    EXPECT_EQ(parameter->voltageLine, std::vector<double>(10, 3.0));

    // Any unit number other than 0 is Fahrenheit, for all three curves.
    put16(block, 14, 7);
    const auto fahrenheit = Parameter::fromBlock(block);
    ASSERT_TRUE(fahrenheit);
    for (int line = 0; line < 3; ++line) {
        EXPECT_EQ(fahrenheit->temperatureLineFor(line).unit, TemperatureUnit::fahrenheit);
    }
}

// The LCD light at offset 84 is the last field read, so 86 bytes is the shortest block; 85 bytes
// or none give nothing.
TEST(ParameterBlock, ShortBlocks) {
    EXPECT_FALSE(Parameter::fromBlock(Bytes{}));
    EXPECT_FALSE(Parameter::fromBlock(Bytes(85, 0xFF)));
    const auto smallest = Parameter::fromBlock(Bytes(86, 0xFF));
    ASSERT_TRUE(smallest);
    EXPECT_EQ(smallest->voltageLine, std::vector<double>(10, 3.0));
    EXPECT_EQ(smallest->lcdLigth, 0xFFFF);
    // The smallest block is written back at its own length.
    const auto written = smallest->data();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), 86u);
}

// A record without raw data is written as a fresh 1024-byte block of zeros, with 0x5A 0x5A in
// bytes 0 and 1 and the first curve's unit at 14, where Fahrenheit is 1.
TEST(ParameterBlock, NewBlockFromValues) {
    Parameter parameter = hidRecord(
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 6553},
        TemperatureLine(TemperatureUnit::fahrenheit, {400, 401, 402, 403, 404, 405, 406, 407, 408, 409}));
    EXPECT_EQ(parameter.deviceType(), UsbType::hid);
    EXPECT_FALSE(parameter.rawData());

    Bytes expected(1024, 0);
    expected[0] = 0x5A;
    expected[1] = 0x5A;
    put16(expected, 14, 1);
    put16(expected, 26, 11);
    put16(expected, 28, 12);
    for (std::uint16_t i = 0; i < 9; ++i) {
        put16(expected, 36 + 2 * i, static_cast<std::uint16_t>(10 * (i + 1)));
    }
    // 6553 W becomes 65530 tenths, the largest whole watt that still fits 16 bits.
    put16(expected, 54, 65530);
    for (std::uint16_t i = 0; i < 10; ++i) {
        put16(expected, 56 + 2 * i, static_cast<std::uint16_t>(400 + i));
    }
    put16(expected, 76, 13);
    put16(expected, 78, 14);
    put16(expected, 80, 15);
    put16(expected, 84, 50);
    EXPECT_EQ(parameter.data(), expected);
}

// Only the first temperature point, at offset 56, is checked: a Celsius point above 315 is stored
// as 315, a Fahrenheit one as given, even 65535.
TEST(ParameterBlock, TemperatureCapDependsOnUnit) {
    const struct {
        TemperatureUnit unit;
        std::uint16_t point;
        std::uint16_t stored;
    } cases[] = {
        {TemperatureUnit::degreesCelsius, 400, 315}, {TemperatureUnit::fahrenheit, 400, 400},
        {TemperatureUnit::degreesCelsius, 316, 315}, {TemperatureUnit::degreesCelsius, 315, 315},
        {TemperatureUnit::fahrenheit, 315, 315},     {TemperatureUnit::fahrenheit, 65535, 65535},
    };
    for (const auto& c : cases) {
        const auto block = hidRecord({}, TemperatureLine(c.unit, {c.point})).data();
        ASSERT_TRUE(block);
        EXPECT_EQ(get16(*block, 56), c.stored) << c.point;
    }
}

// A record read from a block is written over its raw bytes, so every byte it does not model comes
// back unchanged at the full 2048 bytes. Bytes 0 and 1 become 0x5A 0x5A, power loses its tenths on
// the way in (1239 reads as 123, is written as 1230), and Celsius points over 315 are capped.
TEST(ParameterBlock, RoundTripCarriesEveryOtherByte) {
    Bytes block(2048);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i * 13 + 1);
    }
    put16(block, 14, 0);
    for (std::uint16_t i = 0; i < 10; ++i) {
        put16(block, 36 + 2 * i, static_cast<std::uint16_t>(1230 + i)); // 1230..1239 tenths
        put16(block, 56 + 2 * i, static_cast<std::uint16_t>(310 + i));  // 316..319 are over the cap
    }
    const auto parameter = Parameter::fromBlock(block);
    ASSERT_TRUE(parameter);
    const auto written = parameter->data();
    ASSERT_TRUE(written);

    Bytes expected = block;
    put16(expected, 0, 0x5A5A);
    for (std::uint16_t i = 0; i < 10; ++i) {
        put16(expected, 36 + 2 * i, 1230); // tenths are lost
        put16(expected, 56 + 2 * i, static_cast<std::uint16_t>(std::min(310 + i, 315)));
    }
    EXPECT_EQ(*written, expected);
}

// A watt value whose tenths pass 65535 makes data() give nothing: 6554 W would be 65540.
TEST(ParameterBlock, RefusesPowerPastSixteenBitsAndWritesTenPointsOnly) {
    EXPECT_FALSE(hidRecord({6554}, TemperatureLine(0)).data());
    EXPECT_FALSE(hidRecord({1, 2, 3, 4, 5, 6, 7, 8, 9, 65535}, TemperatureLine(0)).data());

    // An eleventh point has no place: it would land on the first temperature point.
    std::vector<std::uint16_t> power(11, 100);
    // power[10] is the eleventh point; only ten are written, so offset 54 holds point ten, 100 W
    // as 1000 tenths.
    power[10] = 9000;
    const auto block = hidRecord(power, TemperatureLine(0)).data();
    ASSERT_TRUE(block);
    EXPECT_EQ(get16(*block, 54), 1000);
    // The empty temperature curve leaves offset 56 at 0, so the 9000 W did not spill into it.
    EXPECT_EQ(get16(*block, 56), 0);

    // Temperatures stop at ten too: offset 74 holds the tenth point and offset 76 keeps the TCR
    // value 13, not the eleventh point 999.
    std::vector<std::uint16_t> temperatures(11, 200);
    temperatures[10] = 999;
    const auto longTemperature =
        hidRecord({}, TemperatureLine(TemperatureUnit::fahrenheit, temperatures)).data();
    ASSERT_TRUE(longTemperature);
    EXPECT_EQ(get16(*longTemperature, 74), 200);
    EXPECT_EQ(get16(*longTemperature, 76), 13);
}

// Indexes 0, 1 and 2 pick the three curves, while 3 and -1 both fall back to the first; a
// reference comes back, so addresses are compared.
TEST(Parameter, TemperatureLineForAndUnits) {
    Parameter parameter = hidRecord({}, TemperatureLine(0));
    const struct {
        int index;
        TemperatureLine* line;
    } cases[] = {
        {0, &parameter.temperatureLine}, {1, &parameter.temperatureLine2}, {2, &parameter.temperatureLine3},
        {3, &parameter.temperatureLine}, {-1, &parameter.temperatureLine},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(&parameter.temperatureLineFor(c.index), c.line) << c.index;
    }
    // Editors change the shared record in place through the curve they are given.
    parameter.temperatureLineFor(2).append(250);
    EXPECT_EQ(parameter.temperatureLine3.data, std::vector<std::uint16_t>{250});

    // The int constructor takes raw 2 as Fahrenheit, whereas unitFromRaw gives Fahrenheit for 1
    // and no unit for 2.
    EXPECT_EQ(TemperatureLine(0).unit, TemperatureUnit::degreesCelsius);
    EXPECT_EQ(TemperatureLine(2).unit, TemperatureUnit::fahrenheit);
    EXPECT_EQ(TemperatureLine::unitFromRaw(1), TemperatureUnit::fahrenheit);
    EXPECT_EQ(TemperatureLine::unitFromRaw(2), std::nullopt);
}

// Volts become whole hundredths without rounding up: 3.999 gives 399. In doubles 2.3 * 100 and
// 0.29 * 100 fall just under 230 and 29, yet still give 230 and 29. Out-of-range values are
// clamped, -1 to 0 and 1000 to 65535, and of these cases NaN and the infinities alone give
// nothing.
TEST(Parameter, VoltageInHundredths) {
    const struct {
        double volts;
        std::optional<std::uint16_t> hundredths;
    } cases[] = {
        {2.3, 230},
        {3.999, 399},
        {0.29, 29},
        {4.2, 420},
        {0.0, 0},
        {-1.0, 0},
        {1000.0, 65535},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Parameter::voltageToHundredths(c.volts), c.hundredths) << c.volts;
    }
}
