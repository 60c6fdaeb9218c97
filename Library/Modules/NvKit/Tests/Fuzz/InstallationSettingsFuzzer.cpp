// "installation.json" comes with the installation: any bytes must give settings that every user of them
// can take, or none with a reason.
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"
#include "NvUsbKit/Source/Hid/Model/HidPack.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool printable(const std::string& text, std::size_t length) {
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto settings = NvKit::InstallationSettings::parse(Plinthkit::ByteView(data, size), &error);
    if (!settings) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    if (!printable(settings->recordKey, 32) || !printable(settings->recordIv, 16) ||
        !printable(settings->programFinalTag, 7) || settings->recordKeyBytes().size() != 32 ||
        settings->recordIvBytes().size() != 16 ||
        !NvUsbKit::HidPack::writeProgramFinal(settings->programFinalTag)) {
        std::abort();
    }
    return 0;
}
