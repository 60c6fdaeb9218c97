// A DfuSe file is whatever the user picked: any bytes must give facts or one of the reader's errors, and
// reading it whole must give an image or a reason.
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/UsbUtils/DfuSeFormat.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Plinthkit::ByteView file(data, size);
    bool opens = false;
    try {
        const auto facts = NvKit::DfuSeFormat::parse(file);
        if (facts.modelId() > 1023 || size < 16) {
            std::abort();
        }
        opens = true;
    } catch (const NvKit::NvError& error) {
        if (!error.as<NvKit::VrlFileReadError>()) {
            std::abort();
        }
    }
    QString why;
    const auto image = NvKit::DfuSeFormat::image(file, &why);
    // A whole file is one that opens, with at least one target and at most the count a byte can state.
    if (image ? (!opens || image->targets.empty() || image->targets.size() > 255 || !why.isEmpty())
              : why.isEmpty()) {
        std::abort();
    }
    return 0;
}
