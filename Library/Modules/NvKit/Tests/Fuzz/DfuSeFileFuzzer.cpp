// A DfuSe file is whatever the user picked: any bytes must give facts or one of the reader's errors.
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/UsbUtils/DfuSeFormat.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto facts = NvKit::DfuSeFormat::parse(Plinthkit::ByteView(data, size));
        if (facts.modelId() > 1023 || size < 16) {
            std::abort();
        }
    } catch (const NvKit::NvError& error) {
        if (!error.as<NvKit::VrlFileReadError>()) {
            std::abort();
        }
    }
    return 0;
}
