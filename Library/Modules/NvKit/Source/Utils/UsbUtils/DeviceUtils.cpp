#include "NvKit/Source/Utils/UsbUtils/DeviceUtils.h"

#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/ResourcesUtils/ZipArchive.h"
#include "NvKit/Source/Utils/UsbUtils/DfuUtils.h"
#include "NvKit/Source/Utils/UsbUtils/PackageReader.h"

namespace NvKit {

std::shared_ptr<IRomFile> DeviceUtils::parseRomFile(const std::filesystem::path& url) {
    // libzip goes by content, not by extension: a ".vrlx" file needs no registration to be read as a zip.
    std::optional<ZipArchive::Reader> archive;
    try {
        archive.emplace(url);
    } catch (const ZipArchiveError& error) {
        if (error.kind != ZipArchiveError::Kind::notZip) {
            // An archive that cannot be read through: nothing of the package can be read.
            throw NvError::causedBy(VrlxFileReadError::readRomDataError, std::current_exception());
        }
        return DfuUtils::parseDfuFile(url);
    }
    return PackageReader::read(*archive, url);
}

} // namespace NvKit
