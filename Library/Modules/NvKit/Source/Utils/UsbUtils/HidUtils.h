#pragma once

#include "NvKit/Source/Model/RomFile/HidFile.h"

#include <filesystem>
#include <memory>

namespace NvKit {

class HidUtils {
public:
    HidUtils() = delete;

    // Reads a firmware package, verifies its signature and installs its verified files into the working
    // folder's "rom" folder. `url` is the package file, or a folder that holds its files (the folder is
    // only read); `origPath` is the file the user chose. Errors: those of ZipArchive::readFiles and
    // PackageReader.
    static std::shared_ptr<HidFile> parseHidFile(const std::filesystem::path& url,
                                                 const std::filesystem::path& origPath);
};

} // namespace NvKit
