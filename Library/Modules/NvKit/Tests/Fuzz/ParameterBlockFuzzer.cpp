// A parameter block is read back from a device: any bytes must give a record or none, and writing the
// record back must keep the block's length and every byte past the interpreted part.
#include "NvKit/Source/Model/Customize/Parameter.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Plinthkit::ByteView block(data, size);
    const auto parameter = NvKit::Parameter::fromBlock(block);
    if (parameter.has_value() != (size >= NvKit::Parameter::interpretedLength)) {
        std::abort();
    }
    if (!parameter) {
        return 0;
    }
    const auto written = parameter->data();
    if (!written || written->size() != size ||
        !std::equal(written->begin() + NvKit::Parameter::interpretedLength, written->end(),
                    block.begin() + NvKit::Parameter::interpretedLength)) {
        std::abort();
    }
    return 0;
}
