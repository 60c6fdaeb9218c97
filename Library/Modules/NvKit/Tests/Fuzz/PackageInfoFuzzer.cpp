// "info.json" of a package: any bytes must give a description or one of the package reader's errors.
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/UsbUtils/PackageInfo.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto info = NvKit::PackageInfo::parse(Plinthkit::ByteView(data, size));
        for (const auto kind : info.contents) {
            if (NvKit::rawValue(kind) < 1 || NvKit::rawValue(kind) > 9) {
                std::abort();
            }
        }
    } catch (const NvKit::NvError& error) {
        if (!error.as<NvKit::VrlxFileReadError>()) {
            std::abort();
        }
    }
    return 0;
}
