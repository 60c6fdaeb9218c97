#pragma once

#include "NvKit/Source/Model/Usb/UsbType.h"
#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace NvKit {

// A device's parameter set. One instance is shared (std::shared_ptr) by the customisation page and the
// editors, which change it in place before it is written back. It also owns the parameter block, the
// byte image in which a DFU-mode device keeps its parameters.
class Parameter {
public:
    // One value per coil material.
    class ParameterValue {
    public:
        ParameterValue(std::uint16_t m1, std::uint16_t m2, std::uint16_t ni, std::uint16_t ti,
                       std::uint16_t ss)
            : m1(m1)
            , m2(m2)
            , ni(ni)
            , ti(ti)
            , ss(ss) {}

        std::uint16_t m1;
        std::uint16_t m2;
        std::uint16_t ni;
        std::uint16_t ti;
        std::uint16_t ss;

        friend bool operator==(const ParameterValue&, const ParameterValue&) = default;
    };

    // A temperature curve: its points in one unit.
    class TemperatureLine {
    public:
        enum class TemperatureUnit : int {
            degreesCelsius = 0,
            fahrenheit = 1,
        };
        // The unit for 0 or 1; no value for any other number.
        static std::optional<TemperatureUnit> unitFromRaw(int rawValue);

        // An empty curve; unit number 0 is Celsius, any other number Fahrenheit.
        explicit TemperatureLine(int unitNumber);
        TemperatureLine(TemperatureUnit unit, std::vector<std::uint16_t> data)
            : unit(unit)
            , data(std::move(data)) {}

        void append(std::uint16_t point) { data.push_back(point); }

        TemperatureUnit unit;
        std::vector<std::uint16_t> data;

        friend bool operator==(const TemperatureLine&, const TemperatureLine&) = default;
    };
    using TemperatureUnit = TemperatureLine::TemperatureUnit;

    // Length of a new parameter block, and the leading part of a block whose bytes mean something; the
    // rest of a block is carried unchanged.
    static constexpr std::size_t newBlockLength = 1024;
    static constexpr std::size_t interpretedLength = 86;

    // The record of a HID device read: built from values, no block, `deviceType` hid.
    Parameter(std::uint16_t tcrM1, std::uint16_t tcrM2, std::uint16_t tcrNi, std::uint16_t tcrTi,
              std::uint16_t tcrSs, std::uint16_t powerM1, std::uint16_t powerM2, std::uint16_t powerNi,
              std::uint16_t powerTi, std::uint16_t powerSs, std::uint16_t lcdLight,
              std::vector<std::uint16_t> powerLine, TemperatureLine temperatureLine,
              TemperatureLine temperatureLine2, TemperatureLine temperatureLine3,
              std::vector<double> voltageLine);

    // The record of a parameter block (a DFU-mode device read); no record for fewer than 86 bytes. The
    // block is kept whole so that writing carries its other bytes back unchanged.
    static std::optional<Parameter> fromBlock(Plinthkit::ByteView block);

    // The parameter block to write: the block this record was read from with the fields set, or a new
    // block. No block when a power point has no place in 16 bits once scaled (above 6553 W). Only the
    // first ten points of a curve have a place in the block; further points are not written.
    std::optional<Plinthkit::Bytes> data() const;

    // The temperature curve an editor works on: 1 the second, 2 the third, any other index the first.
    TemperatureLine& temperatureLineFor(int index);
    const TemperatureLine& temperatureLineFor(int index) const;

    // A voltage in hundredths of a volt by ParameterWire's rule, clamped to 0 .. 65535 (where the write to
    // a device refuses what does not fit). No value for NaN or an infinite voltage.
    static std::optional<std::uint16_t> voltageToHundredths(double volts);

    // A number for one of the record's 16-bit fields: rounded towards zero and clamped to 0 .. 65535
    // (NaN gives 0).
    static std::uint16_t fieldValue(double value);

    const std::optional<Plinthkit::Bytes>& rawData() const { return block; }
    UsbType deviceType() const { return type; }

    ParameterValue tcrValue;
    ParameterValue powerValue;
    std::vector<std::uint16_t> powerLine; // whole watts, ten points
    TemperatureLine temperatureLine;
    TemperatureLine temperatureLine2;
    TemperatureLine temperatureLine3;
    std::vector<double> voltageLine; // volts, ten points
    std::uint16_t lcdLigth;

private:
    Parameter(Plinthkit::Bytes block, int unitNumber);

    std::optional<Plinthkit::Bytes> block;
    UsbType type;
};

using ParameterValue = Parameter::ParameterValue;
using TemperatureLine = Parameter::TemperatureLine;
using TemperatureUnit = Parameter::TemperatureUnit;

} // namespace NvKit
