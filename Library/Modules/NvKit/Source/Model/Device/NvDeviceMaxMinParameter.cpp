#include "NvKit/Source/Model/Device/NvDeviceMaxMinParameter.h"

#include <array>

namespace NvKit {

namespace {

// The limits reply: 16-bit little-endian values. Power comes in tenths of a watt, voltage in hundredths
// of a volt; the Fahrenheit pair comes last although it is the third pair of the record.
constexpr std::size_t replyLength = 36;
constexpr std::size_t maxPowerAt = 0;
constexpr std::size_t minPowerAt = 2;
constexpr std::size_t maxVoltageAt = 28;
constexpr std::size_t minVoltageAt = 30;

struct PlainField {
    std::size_t offset;
    std::uint16_t NvDeviceMaxMinParameter::*field;
};
constexpr std::array<PlainField, 14> plainFields{{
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

} // namespace

std::optional<NvDeviceMaxMinParameter> NvDeviceMaxMinParameter::fromData(Plinthkit::ByteView data) {
    if (data.size() < replyLength) {
        return std::nullopt;
    }
    const auto at = [&](std::size_t offset) { return Plinthkit::getNum<std::uint16_t>(data, offset); };
    NvDeviceMaxMinParameter limits;
    limits.maxPower = static_cast<std::uint16_t>(at(maxPowerAt) / 10);
    limits.minPower = static_cast<std::uint16_t>(at(minPowerAt) / 10);
    for (const auto& [offset, field] : plainFields) {
        limits.*field = at(offset);
    }
    limits.maxVoltage = at(maxVoltageAt) / 100.0;
    limits.minVoltage = at(minVoltageAt) / 100.0;
    return limits;
}

} // namespace NvKit
