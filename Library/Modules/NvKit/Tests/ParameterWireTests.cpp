// The parameter values on the wire: what a write sends reads back as the same value, and values that do
// not fit the device's fields are refused.
#include "NvKit/Source/Utils/UsbUtils/ParameterWire.h"
#include "NvUsbKit/Source/Hid/Model/HidPack.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace NvKit {
namespace {

using NvUsbKit::HidPack;

// Every value differs from the others, so a value read from another material's place shows.
TEST(ParameterWire, ReadingMirrorsWriting) {
    const ParameterValue tcr(401, 402, 403, 404, 405);
    const auto tcrSent = HidPack::writeTcr(tcr.ni, tcr.ti, tcr.ss, tcr.m1, tcr.m2);
    EXPECT_EQ(ParameterWire::tcr(tcrSent.data()), tcr);

    // Power goes out in tenths: 6553 W, the largest that fits, is sent as 65530 and reads back as
    // 6553.
    const ParameterValue watts(11, 12, 13, 14, 6553);
    const auto tenths = ParameterWire::powerToWire(watts);
    ASSERT_TRUE(tenths);
    const auto powerSent = HidPack::writePower(tenths->ni, tenths->ti, tenths->ss, tenths->m1, tenths->m2);
    EXPECT_EQ(ParameterWire::power(powerSent.data()), watts);

    const std::vector<std::uint16_t> powerLine{5, 10, 15, 20, 25, 30, 35, 40, 45, 6553};
    EXPECT_EQ(
        ParameterWire::powerLine(HidPack::writePowerLine(*ParameterWire::powerLineToWire(powerLine)).data()),
        powerLine);

    const TemperatureLine curve(TemperatureUnit::fahrenheit,
                                {400, 410, 420, 430, 440, 450, 460, 470, 480, 490});
    // The unit travels with the curve, so a Fahrenheit curve reads back as Fahrenheit.
    EXPECT_EQ(ParameterWire::temperatureLine(
                  HidPack::writeTemperatureLine(ParameterWire::temperatureLineToWire(curve)).data()),
              curve);

    // Volts go out as whole hundredths, so 3.999 comes back as 3.99, and 655.35, that is 65535
    // hundredths, is the largest that survives.
    const std::vector<double> volts{2.3, 3.999, 3.7, 0.0, 4.2, 0.29, 1.0, 655.35, 3.0, 0.01};
    const auto voltsRead = ParameterWire::voltageLine(
        HidPack::writeVoltageLine(*ParameterWire::voltageLineToWire(volts)).data());
    ASSERT_TRUE(voltsRead);
    const double expected[] = {2.3, 3.99, 3.7, 0.0, 4.2, 0.29, 1.0, 655.35, 3.0, 0.01};
    for (std::size_t i = 0; i < volts.size(); ++i) {
        EXPECT_DOUBLE_EQ((*voltsRead)[i], expected[i]) << volts[i];
    }

    EXPECT_EQ(ParameterWire::lcdLight(HidPack::writeLcdLight(0x0164).data()), 0x0164);
}

// Each 16-bit field needs two bytes: nine bytes fall short of five values, nineteen of ten power
// points and one byte of the LCD light.
TEST(ParameterWire, RepliesTooShortForTheirValuesGiveNone) {
    const Plinthkit::Bytes nine(9, 1);
    EXPECT_EQ(ParameterWire::tcr(nine), std::nullopt);
    EXPECT_EQ(ParameterWire::power(nine), std::nullopt);
    EXPECT_EQ(ParameterWire::powerLine(Plinthkit::Bytes(19, 1)), std::nullopt);
    EXPECT_EQ(ParameterWire::lcdLight(Plinthkit::Bytes{1}), std::nullopt);
    // Power comes in tenths; the remainder is dropped.
    Plinthkit::Bytes tenths;
    for (const std::uint16_t value : {125, 100, 90, 80, 79}) {
        Plinthkit::append(tenths, value);
    }
    // Taken in reply order, 125, 100, 90, 80 and 79 tenths become 12, 10, 9, 8 and 7 watts, which
    // land in the value as (8, 7, 10, 9, 12), so the reply's order is not the constructor's
    // argument order.
    EXPECT_EQ(ParameterWire::power(tenths), ParameterValue(8, 7, 10, 9, 12));
}

TEST(ParameterWire, ValuesThatDoNotFitSixteenBitsAreRefused) {
    // 6553 W times ten is 65530; 6554 W would be 65540, past 16 bits, and one such value refuses a
    // whole set or curve.
    EXPECT_EQ(ParameterWire::wattsToWire(6553), 65530);
    EXPECT_EQ(ParameterWire::wattsToWire(6554), std::nullopt);
    EXPECT_EQ(ParameterWire::powerToWire(ParameterValue(1, 1, 1, 1, 6554)), std::nullopt);
    EXPECT_EQ(ParameterWire::powerLineToWire({1, 6554}), std::nullopt);
    EXPECT_EQ(ParameterWire::voltageLineToWire({3.7, 655.36}), std::nullopt);

    struct Case {
        double volts;
        std::optional<std::uint16_t> hundredths;
    };
    // voltsToWire refuses instead of clamping: 655.36 and -0.01 give nothing, unlike
    // Parameter::voltageToHundredths, yet -0.005 still gives 0.
    const Case cases[] = {
        {2.3, 230},
        {3.999, 399},
        {3.7, 370},
        {0.0, 0},
        {-0.005, 0},
        {655.35, 65535},
        {655.36, std::nullopt},
        {-0.01, std::nullopt},
        {-3.0, std::nullopt},
        {std::nan(""), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParameterWire::voltsToWire(c.volts), c.hundredths) << c.volts;
    }
}

} // namespace
} // namespace NvKit
