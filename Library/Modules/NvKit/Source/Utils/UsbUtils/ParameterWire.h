#pragma once

// The parameter values as the device gives and takes them, in both directions: every reader here has a
// writer beside it that sends the same values in the same places, so what a write sends reads back as
// the same record. Payload values are 16-bit unsigned, little-endian, from the start of the payload:
//
//   readTcr / writeTcr                           five values in HidPack::CoilOrder, as they are
//   readPower / writePower                       five values in HidPack::CoilOrder, power units
//   readPowerLine / writePowerLine               ten points, power units
//   readTemperatureLine* / writeTemperatureLine* the unit word (0 Celsius, 1 Fahrenheit), ten points
//   readVoltageLine / writeVoltageLine           ten points, voltage units
//   readLcdLight / writeLcdLight                 one value, as it is
//
// The device counts power in tenths of a watt and voltage in hundredths of a volt, here, in the limits
// reply and in the parameter block alike; the record holds whole watts and volts.

#include "NvKit/Source/Model/Customize/Parameter.h"
#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace NvKit {

class ParameterWire {
public:
    ParameterWire() = delete;

    static constexpr std::uint16_t powerScale = 10;
    static constexpr double voltageScale = 100;
    static constexpr std::size_t curvePoints = 10;
    static constexpr std::size_t coilValues = 5;

    // Whole watts from tenths, the remainder dropped.
    static std::uint16_t wattsFromWire(std::uint16_t tenths);
    // Tenths from whole watts; none above 6553 W, whose tenths do not fit 16 bits.
    static std::optional<std::uint16_t> wattsToWire(std::uint16_t watts);

    static double voltsFromWire(std::uint16_t hundredths);
    // The one rule from volts to hundredths: floor(v x 100 + 1e-6), so that 2.3 V (229.99999999999997
    // hundredths in binary) is 230 and 3.999 V is 399. None for NaN or an infinite voltage. The result
    // is not limited to any field.
    static std::optional<double> hundredths(double volts);
    // Hundredths for the device's 16-bit field: none from -0.01 V down and from 655.36 V up; a voltage
    // less than a hundredth below zero is 0.
    static std::optional<std::uint16_t> voltsToWire(double volts);

    // Replies; none when the payload is too short for what it must hold.
    static std::optional<ParameterValue> tcr(Plinthkit::ByteView payload);
    static std::optional<ParameterValue> power(Plinthkit::ByteView payload);
    static std::optional<std::vector<std::uint16_t>> powerLine(Plinthkit::ByteView payload);
    // Also none for a unit word other than 0 or 1.
    static std::optional<TemperatureLine> temperatureLine(Plinthkit::ByteView payload);
    static std::optional<std::vector<double>> voltageLine(Plinthkit::ByteView payload);
    static std::optional<std::uint16_t> lcdLight(Plinthkit::ByteView payload);

    // The values the writes send; none when a value does not fit its 16-bit field once scaled. The coil
    // values keep their materials; the catalogue's builders put them in CoilOrder.
    static std::optional<ParameterValue> powerToWire(const ParameterValue& watts);
    static std::optional<std::vector<std::uint16_t>> powerLineToWire(const std::vector<std::uint16_t>& watts);
    static std::vector<std::uint16_t> temperatureLineToWire(const TemperatureLine& line);
    static std::optional<std::vector<std::uint16_t>> voltageLineToWire(const std::vector<double>& volts);
};

} // namespace NvKit
