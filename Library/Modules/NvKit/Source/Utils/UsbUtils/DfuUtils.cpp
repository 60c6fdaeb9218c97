#include "NvKit/Source/Utils/UsbUtils/DfuUtils.h"

#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "NvKit/Source/Utils/UsbUtils/DfuSeFormat.h"
#include "NvKit/Source/Utils/UsbUtils/FileBytes.h"

namespace NvKit {

std::shared_ptr<DfuFile> DfuUtils::parseDfuFile(const std::filesystem::path& url) {
    const auto bytes = FileBytes::read(url);
    if (!bytes) {
        return nullptr;
    }
    DfuSeFacts facts = DfuSeFormat::parse(*bytes);
    const auto rom = PathUtils::romTempRootPath();
    if (!rom) {
        throw NvError(VrlFileReadError::createTempFileError);
    }
    RomPath romPath(RomType::vrl, url, *rom);
    // Write the bytes that were checked, not a second read of a file that may have changed meanwhile.
    if (!FileBytes::write(romPath.binPath(), *bytes)) {
        throw NvError(VrlFileReadError::createTempFileError);
    }
    return DfuFile::create(facts.bcdDevice, std::move(facts.target), std::move(romPath),
                           DfuSeFormat::modelIds(facts.modelId()));
}

} // namespace NvKit
