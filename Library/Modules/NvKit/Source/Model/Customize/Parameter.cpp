/*
 * Converts a device's parameter set between the record the editors change and the parameter block
 * a DFU-mode device stores. fromBlock reads 16-bit fields at fixed offsets, copies the block's
 * single temperature curve into all three curves and fills the voltage curve with a fixed value.
 * data writes the same fields back into the kept block, or into a new zeroed one, leaving every
 * other byte as it was. The remaining helpers pick a curve by editor index and bring doubles into
 * the 16-bit ranges the record uses.
 */
#include "NvKit/Source/Model/Customize/Parameter.h"

#include "NvKit/Source/Utils/UsbUtils/ParameterWire.h"

#include <algorithm>

namespace NvKit {

namespace {

// The parameter block: 16-bit little-endian values at these offsets. The block holds the first
// temperature curve only, no power per material and no voltage curve.
namespace Block {
constexpr std::size_t mark = 0; // written as 0x5A5A, never examined when reading
constexpr std::uint16_t markValue = 0x5A5A;
constexpr std::size_t temperatureUnit = 14; // 0 Celsius, otherwise Fahrenheit, for all three curves
constexpr std::size_t tcrM1 = 26;
constexpr std::size_t tcrM2 = 28;
constexpr std::size_t powerLine = 36;       // point i at 36 + 2i, in the device's power units
constexpr std::size_t temperatureLine = 56; // point i at 56 + 2i
constexpr std::size_t tcrNi = 76;
constexpr std::size_t tcrTi = 78;
constexpr std::size_t tcrSs = 80;
constexpr std::size_t lcdLight = 84;
constexpr std::size_t curvePoints = 10;
} // namespace Block

// A Celsius curve point is capped at 315 in the block; Fahrenheit points go in as they are.
constexpr std::uint16_t maxCelsiusPoint = 315;

// Volts that the block reader gives every point of the voltage curve, which the block does not hold.
constexpr double blockVoltage = 3.0;

} // namespace

// Stricter than the TemperatureLine constructor: 2 gives no value here, but Fahrenheit there.
std::optional<TemperatureUnit> TemperatureLine::unitFromRaw(int rawValue) {
    switch (rawValue) {
    case 0:
        return TemperatureUnit::degreesCelsius;
    case 1:
        return TemperatureUnit::fahrenheit;
    default:
        return std::nullopt;
    }
}

// Example: 0 gives Celsius, while 1, 2 or -1 each give Fahrenheit.
TemperatureLine::TemperatureLine(int unitNumber)
    : unit(unitNumber == 0 ? TemperatureUnit::degreesCelsius : TemperatureUnit::fahrenheit) {}

// With no block, data() builds its block from 1024 zero bytes. The powers per material exist only
// in this record; the block has no place for them.
Parameter::Parameter(std::uint16_t tcrM1, std::uint16_t tcrM2, std::uint16_t tcrNi, std::uint16_t tcrTi,
                     std::uint16_t tcrSs, std::uint16_t powerM1, std::uint16_t powerM2, std::uint16_t powerNi,
                     std::uint16_t powerTi, std::uint16_t powerSs, std::uint16_t lcdLight,
                     std::vector<std::uint16_t> powerLine, TemperatureLine temperatureLine,
                     TemperatureLine temperatureLine2, TemperatureLine temperatureLine3,
                     std::vector<double> voltageLine)
    : tcrValue(tcrM1, tcrM2, tcrNi, tcrTi, tcrSs)
    , powerValue(powerM1, powerM2, powerNi, powerTi, powerSs)
    , powerLine(std::move(powerLine))
    , temperatureLine(std::move(temperatureLine))
    , temperatureLine2(std::move(temperatureLine2))
    , temperatureLine3(std::move(temperatureLine3))
    , voltageLine(std::move(voltageLine))
    , lcdLigth(lcdLight)
    , type(UsbType::hid) {}

// Every field starts at zero, and fromBlock then fills them from the bytes it passes in.
Parameter::Parameter(Plinthkit::Bytes bytes, int unitNumber)
    : tcrValue(0, 0, 0, 0, 0)
    , powerValue(0, 0, 0, 0, 0)
    , temperatureLine(unitNumber)
    , temperatureLine2(unitNumber)
    , temperatureLine3(unitNumber)
    , lcdLigth(0)
    , block(std::move(bytes))
    , type(UsbType::dfu) {}

std::optional<Parameter> Parameter::fromBlock(Plinthkit::ByteView bytes) {
    // The last interpreted field, lcdLight at offset 84, ends at byte 86, so this check keeps
    // every read below inside the bytes.
    if (bytes.size() < interpretedLength) {
        return std::nullopt;
    }
    const auto at = [&](std::size_t offset) { return Plinthkit::getNum<std::uint16_t>(bytes, offset); };
    // The unit at offset 14 is passed raw, so any non-zero value makes all three curves
    // Fahrenheit.
    Parameter parameter(Plinthkit::Bytes(bytes.begin(), bytes.end()), at(Block::temperatureUnit));
    for (std::size_t i = 0; i < Block::curvePoints; ++i) {
        // Points are turned from the block's units into whole watts; the powers per material stay
        // 0, because the block holds none.
        parameter.powerLine.push_back(ParameterWire::wattsFromWire(at(Block::powerLine + 2 * i)));
        const std::uint16_t temperature = at(Block::temperatureLine + 2 * i);
        // The block's single curve goes into all three curves, so they are equal after a read.
        parameter.temperatureLine.append(temperature);
        parameter.temperatureLine2.append(temperature);
        parameter.temperatureLine3.append(temperature);
        parameter.voltageLine.push_back(blockVoltage);
    }
    parameter.tcrValue = ParameterValue(at(Block::tcrM1), at(Block::tcrM2), at(Block::tcrNi),
                                        at(Block::tcrTi), at(Block::tcrSs));
    parameter.lcdLigth = at(Block::lcdLight);
    return parameter;
}

std::optional<Plinthkit::Bytes> Parameter::data() const {
    const std::size_t powerPoints = std::min(powerLine.size(), Block::curvePoints);
    // At most ten points are converted; one point too large for 16 bits once scaled makes the
    // conversion, and so data(), give no block.
    const auto tenths = ParameterWire::powerLineToWire(std::vector<std::uint16_t>(
        powerLine.begin(), powerLine.begin() + static_cast<std::ptrdiff_t>(powerPoints)));
    if (!tenths) {
        return std::nullopt;
    }

    // A block from fromBlock has at least 86 bytes and a new one 1024, so every offset written
    // below fits. Only the first curve's unit is stored.
    Plinthkit::Bytes bytes = block ? *block : Plinthkit::Bytes(newBlockLength, 0);
    Plinthkit::setNum(bytes, Block::markValue, Block::mark);
    Plinthkit::setNum(bytes, static_cast<std::uint16_t>(temperatureLine.unit), Block::temperatureUnit);
    Plinthkit::setNum(bytes, tcrValue.m1, Block::tcrM1);
    Plinthkit::setNum(bytes, tcrValue.m2, Block::tcrM2);
    // With fewer than ten points, the later slots keep the old block's values, or zero in a new
    // block.
    for (std::size_t i = 0; i < powerPoints; ++i) {
        Plinthkit::setNum(bytes, (*tenths)[i], Block::powerLine + 2 * i);
    }
    const std::size_t temperaturePoints = std::min(temperatureLine.data.size(), Block::curvePoints);
    for (std::size_t i = 0; i < temperaturePoints; ++i) {
        std::uint16_t point = temperatureLine.data[i];
        // Example: a Celsius point of 330 is written as 315, while a Fahrenheit point of 600 stays
        // 600. Only the first curve is written; the second, the third and the voltage curve are
        // not stored.
        if (point > maxCelsiusPoint && temperatureLine.unit == TemperatureUnit::degreesCelsius) {
            point = maxCelsiusPoint;
        }
        Plinthkit::setNum(bytes, point, Block::temperatureLine + 2 * i);
    }
    Plinthkit::setNum(bytes, tcrValue.ni, Block::tcrNi);
    Plinthkit::setNum(bytes, tcrValue.ti, Block::tcrTi);
    Plinthkit::setNum(bytes, tcrValue.ss, Block::tcrSs);
    Plinthkit::setNum(bytes, lcdLigth, Block::lcdLight);
    return bytes;
}

TemperatureLine& Parameter::temperatureLineFor(int index) {
    switch (index) {
    case 1:
        return temperatureLine2;
    case 2:
        return temperatureLine3;
    default:
        return temperatureLine;
    }
}

const TemperatureLine& Parameter::temperatureLineFor(int index) const {
    // Reuses the non-const lookup, which only picks a member and changes nothing.
    return const_cast<Parameter*>(this)->temperatureLineFor(index);
}

std::optional<std::uint16_t> Parameter::voltageToHundredths(double volts) {
    const auto hundredths = ParameterWire::hundredths(volts);
    if (!hundredths) {
        return std::nullopt;
    }
    // Example: a voltage whose hundredths come to 70000 is stored as 65535, and a negative one as
    // 0.
    return static_cast<std::uint16_t>(std::clamp(*hundredths, 0.0, 65535.0));
}

std::uint16_t Parameter::fieldValue(double value) {
    // Written as "not greater than zero" so that NaN, which fails every comparison, gives 0 just
    // as negatives and zero do.
    if (!(value > 0)) {
        return 0;
    }
    // The upper test comes before the cast, so the cast only sees values that fit: 12.9 gives 12,
    // and 70000 gives 65535.
    return value >= 65535 ? 65535 : static_cast<std::uint16_t>(value);
}

} // namespace NvKit
