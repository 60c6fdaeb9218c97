/*
 * Converts between the device's 16-bit payload words and the parameter records in both directions.
 * Readers decode words through HidUtils::readValues with a scale, and writers scale values back,
 * refusing any that would not fit 16 bits. Power moves between whole watts and tenths (scale 10),
 * and voltage between volts and hundredths (scale 100). Temperature lines carry a leading unit
 * word, and TCR and LCD values pass unscaled.
 */
#include "NvKit/Source/Utils/UsbUtils/ParameterWire.h"

#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"
#include "NvUsbKit/Source/Hid/Model/HidPack.h"

#include <cmath>
#include <limits>

namespace NvKit {

namespace {

using Plinthkit::ByteView;
using Coil = NvUsbKit::HidPack::CoilOrder;

constexpr std::uint16_t asIs = 1;
// 65535, the largest value a 16-bit payload field can carry.
constexpr std::uint16_t largestField = std::numeric_limits<std::uint16_t>::max();

// Reads five words and maps them by their CoilOrder index onto the record's m1, m2, ni, ti, ss, so
// the wire order and the record order can differ.
std::optional<ParameterValue> coils(ByteView payload, std::uint16_t scale) {
    // Ties the header's coilValues to the protocol's CoilOrder count at compile time.
    static_assert(Coil::count == ParameterWire::coilValues);
    const auto values = HidUtils::readValues(payload, Coil::count, scale);
    if (!values) {
        return std::nullopt;
    }
    const auto& v = *values;
    return ParameterValue(v[Coil::m1], v[Coil::m2], v[Coil::ni], v[Coil::ti], v[Coil::ss]);
}

} // namespace

std::uint16_t ParameterWire::wattsFromWire(std::uint16_t tenths) {
    // Integer division: 125 tenths give 12 W.
    return static_cast<std::uint16_t>(tenths / powerScale);
}

std::optional<std::uint16_t> ParameterWire::wattsToWire(std::uint16_t watts) {
    // Multiplied in 32 bits so it cannot wrap: 6553 W gives 65530, which fits, while 6554 W gives
    // 65540 and is refused.
    const std::uint32_t tenths = std::uint32_t{watts} * powerScale;
    if (tenths > largestField) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(tenths);
}

double ParameterWire::voltsFromWire(std::uint16_t hundredths) {
    return hundredths / voltageScale;
}

std::optional<double> ParameterWire::hundredths(double volts) {
    if (!std::isfinite(volts)) {
        return std::nullopt;
    }
    return std::floor(volts * voltageScale + 1e-6);
}

std::optional<std::uint16_t> ParameterWire::voltsToWire(double volts) {
    const auto whole = hundredths(volts);
    // The raw product is tested as well as the floored one. -0.005 V gives -0.5, which passes, and
    // its whole -1 is then clamped to 0, while -0.01 V gives -1 and is refused. At the top, 655.35
    // V gives 65535 and 655.36 V gives 65536, which is refused.
    if (!whole || volts * voltageScale <= -1 || *whole > largestField) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::max(*whole, 0.0));
}

std::optional<ParameterValue> ParameterWire::tcr(ByteView payload) {
    return coils(payload, asIs);
}

std::optional<ParameterValue> ParameterWire::power(ByteView payload) {
    return coils(payload, powerScale);
}

std::optional<std::vector<std::uint16_t>> ParameterWire::powerLine(ByteView payload) {
    return HidUtils::readValues(payload, curvePoints, powerScale);
}

std::optional<TemperatureLine> ParameterWire::temperatureLine(ByteView payload) {
    // Eleven words: the unit word first, then the ten curve points.
    const auto words = HidUtils::readValues(payload, 1 + curvePoints, asIs);
    if (!words) {
        return std::nullopt;
    }
    const auto unit = TemperatureLine::unitFromRaw(words->front());
    if (!unit) {
        return std::nullopt;
    }
    return TemperatureLine(*unit, std::vector<std::uint16_t>(words->begin() + 1, words->end()));
}

std::optional<std::vector<double>> ParameterWire::voltageLine(ByteView payload) {
    // Read unscaled and divided here so the hundredths survive as a fraction: 231 becomes 2.31 V.
    const auto words = HidUtils::readValues(payload, curvePoints, asIs);
    if (!words) {
        return std::nullopt;
    }
    std::vector<double> volts;
    volts.reserve(words->size());
    for (const std::uint16_t hundredths : *words) {
        volts.push_back(voltsFromWire(hundredths));
    }
    return volts;
}

std::optional<std::uint16_t> ParameterWire::lcdLight(ByteView payload) {
    // The single value is the first word of the payload.
    return Plinthkit::readNum<std::uint16_t>(payload, 0);
}

std::optional<ParameterValue> ParameterWire::powerToWire(const ParameterValue& watts) {
    const auto m1 = wattsToWire(watts.m1);
    const auto m2 = wattsToWire(watts.m2);
    const auto ni = wattsToWire(watts.ni);
    const auto ti = wattsToWire(watts.ti);
    const auto ss = wattsToWire(watts.ss);
    // All five are converted before the check, and one overflowing coil refuses the whole record.
    if (!m1 || !m2 || !ni || !ti || !ss) {
        return std::nullopt;
    }
    return ParameterValue(*m1, *m2, *ni, *ti, *ss);
}

std::optional<std::vector<std::uint16_t>>
ParameterWire::powerLineToWire(const std::vector<std::uint16_t>& watts) {
    std::vector<std::uint16_t> tenths;
    tenths.reserve(watts.size());
    // The first overflowing point refuses the whole line; no partial line is returned.
    for (const std::uint16_t point : watts) {
        const auto value = wattsToWire(point);
        if (!value) {
            return std::nullopt;
        }
        tenths.push_back(*value);
    }
    return tenths;
}

std::vector<std::uint16_t> ParameterWire::temperatureLineToWire(const TemperatureLine& line) {
    std::vector<std::uint16_t> words;
    words.reserve(line.data.size() + 1);
    // The unit word goes first, as temperatureLine expects. No value is scaled, so this write
    // cannot fail.
    words.push_back(static_cast<std::uint16_t>(line.unit));
    words.insert(words.end(), line.data.begin(), line.data.end());
    return words;
}

std::optional<std::vector<std::uint16_t>> ParameterWire::voltageLineToWire(const std::vector<double>& volts) {
    std::vector<std::uint16_t> hundredths;
    hundredths.reserve(volts.size());
    for (const double point : volts) {
        // Each point follows voltsToWire, so a single point out of range refuses the whole line.
        const auto value = voltsToWire(point);
        if (!value) {
            return std::nullopt;
        }
        hundredths.push_back(*value);
    }
    return hundredths;
}

} // namespace NvKit
