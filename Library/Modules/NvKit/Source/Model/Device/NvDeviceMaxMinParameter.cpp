/*
 * Decodes the 36-byte limits reply through three tables of offsets and members. Power limits pass
 * through ParameterWire's watts conversion, voltages through its volts conversion, and the
 * remaining values are stored as read. clamp bounds a user's value by one pair of these limits.
 */
#include "NvKit/Source/Model/Device/NvDeviceMaxMinParameter.h"

#include "NvKit/Source/Utils/UsbUtils/ParameterWire.h"

#include <array>

namespace NvKit {

namespace {

// The limits reply: 16-bit little-endian values in the device's units (ParameterWire). The Fahrenheit
// pair comes last although it is the third pair of the record.
constexpr std::size_t replyLength = 36;

// One reply position: the byte offset of a two-byte value and the 16-bit member it fills.
struct Field {
    std::size_t offset;
    std::uint16_t NvDeviceMaxMinParameter::*field;
};
constexpr std::array<Field, 2> powerFields{{
    {0, &NvDeviceMaxMinParameter::maxPower},
    {2, &NvDeviceMaxMinParameter::minPower},
}};

// Offsets 28 and 30 are absent here because they carry the voltages, which voltageFields reads.
// The Fahrenheit pair sits at 32 and 34.
constexpr std::array<Field, 14> plainFields{{
    {4, &NvDeviceMaxMinParameter::maxCelsiusTemperature},
    {6, &NvDeviceMaxMinParameter::minCelsiusTemperature},
    {8, &NvDeviceMaxMinParameter::maxTcrNi},
    {10, &NvDeviceMaxMinParameter::minTcrNi},
    {12, &NvDeviceMaxMinParameter::maxTcrTi},
    {14, &NvDeviceMaxMinParameter::minTcrTi},
    {16, &NvDeviceMaxMinParameter::maxTcrSs},
    {18, &NvDeviceMaxMinParameter::minTcrSs},
    {20, &NvDeviceMaxMinParameter::maxTcrM1},
    {22, &NvDeviceMaxMinParameter::minTcrM1},
    {24, &NvDeviceMaxMinParameter::maxTcrM2},
    {26, &NvDeviceMaxMinParameter::minTcrM2},
    {32, &NvDeviceMaxMinParameter::maxFahrenheitTemperature},
    {34, &NvDeviceMaxMinParameter::minFahrenheitTemperature},
}};

struct VoltageField {
    std::size_t offset;
    double NvDeviceMaxMinParameter::*field;
};
constexpr std::array<VoltageField, 2> voltageFields{{
    {28, &NvDeviceMaxMinParameter::maxVoltage},
    {30, &NvDeviceMaxMinParameter::minVoltage},
}};

} // namespace

std::optional<NvDeviceMaxMinParameter> NvDeviceMaxMinParameter::fromData(Plinthkit::ByteView data) {
    if (data.size() < replyLength) {
        return std::nullopt;
    }
    // Every read takes two bytes at its offset. The length check above keeps the last read, at
    // offset 34, inside the 36 bytes.
    const auto at = [&](std::size_t offset) { return Plinthkit::getNum<std::uint16_t>(data, offset); };
    NvDeviceMaxMinParameter limits;
    for (const auto& [offset, field] : powerFields) {
        limits.*field = ParameterWire::wattsFromWire(at(offset));
    }
    for (const auto& [offset, field] : plainFields) {
        limits.*field = at(offset);
    }
    for (const auto& [offset, field] : voltageFields) {
        limits.*field = ParameterWire::voltsFromWire(at(offset));
    }
    return limits;
}

double NvDeviceMaxMinParameter::clamp(double value, double minimum, double maximum) {
    // With limits 5 to 60: 70 gives 60, 3 gives 5, and 20 stays 20. With minimum 60 and maximum 5,
    // every value gives 5.
    if (minimum > maximum || value >= maximum) {
        return maximum;
    }
    return value <= minimum ? minimum : value;
}

} // namespace NvKit
