#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"

#include "NvKit/Source/Utils/UsbUtils/PackageReader.h"

#include "Plinthkit/Source/CommonUtil/FileManager.h"

namespace NvKit {

std::shared_ptr<HidFile> HidUtils::parseHidFile(const std::filesystem::path& url,
                                                const std::filesystem::path& origPath) {
    if (Plinthkit::FileManager::isDirectory(url)) {
        return PackageReader::readFolder(url, origPath);
    }
    return PackageReader::read(ZipArchive::readFiles(url), origPath);
}

} // namespace NvKit
