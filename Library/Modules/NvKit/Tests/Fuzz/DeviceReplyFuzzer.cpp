// The support-function and limits replies come from the device: any bytes must parse or be refused.
#include "NvKit/Source/Model/Device/NvDeviceFunction.h"
#include "NvKit/Source/Model/Device/NvDeviceMaxMinParameter.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Plinthkit::ByteView reply(data, size);
    const auto function = NvKit::NvDeviceFunction::fromData(reply);
    if (function.has_value() != (size >= 8)) {
        std::abort();
    }
    const auto limits = NvKit::NvDeviceMaxMinParameter::fromData(reply);
    if (limits.has_value() != (size >= 36)) {
        std::abort();
    }
    return 0;
}
