#pragma once

#include "NvKit/Source/Model/RomFile/DfuFile.h"

#include <filesystem>
#include <memory>

namespace NvKit {

class DfuUtils {
public:
    DfuUtils() = delete;

    // Opens a DfuSe file: checks its prefix and suffix, then empties the working folder's "rom" folder and
    // copies the checked bytes there as rom.hex. No object (and no error) when the file cannot be read.
    // Throws NvError with VrlFileReadError: signatureError, fileVersionError, suffixError, and
    // createTempFileError when "rom" cannot be prepared or the copy fails.
    static std::shared_ptr<DfuFile> parseDfuFile(const std::filesystem::path& url);
};

} // namespace NvKit
