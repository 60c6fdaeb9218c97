#pragma once

#include "NvKit/Source/Model/RomFile/IRomFile.h"

#include <filesystem>
#include <memory>

namespace NvKit {

class DeviceUtils {
public:
    DeviceUtils() = delete;

    // Opens the firmware file the user chose: a zip archive is read as a signed package
    // (PackageReader), a file that is no zip archive at all as a DfuSe file (DfuUtils::parseDfuFile).
    // Any other failure of the archive reader (unreadable, damaged, refused entries, too large) is
    // VrlxFileReadError::readRomDataError with the ZipArchiveError as its cause, and the DfuSe reader is not
    // tried. The readers' errors pass through, so every failure is an NvError; a DfuSe file past the
    // archives' size cap is VrlFileReadError::fileSizeError. No object when the file fits no model or
    // cannot be read as a DfuSe file.
    static std::shared_ptr<IRomFile> parseRomFile(const std::filesystem::path& url);
};

} // namespace NvKit
