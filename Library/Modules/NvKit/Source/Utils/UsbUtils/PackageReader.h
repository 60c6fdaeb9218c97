#pragma once

#include "NvKit/Source/Model/RomFile/HidFile.h"
#include "NvKit/Source/Utils/ResourcesUtils/ZipArchive.h"

#include <filesystem>
#include <memory>

namespace NvKit {

// Reads, verifies and installs a firmware package. Only the entries the package uses are read (info.json,
// sig.bin and the content files it names), each once, into memory: an entry it does not use is never read.
// The bytes that were hashed and verified are the bytes written into the working folder's "rom" folder,
// and nothing is written there before the signature holds. Entries that the signature does not cover
// never reach "rom".
//
// Throws NvError (VrlxFileReadError), in the order of the checks: readConfigFileError (also when info.json
// cannot be read), readRomConfigError, romNotSupport, readRomDataError, singedError (also when the key file
// or sig.bin cannot be read, the key file holds no RSA public key, or OpenSSL fails), createTempPathError
// (also when a verified file cannot be written into "rom", which is then emptied). A failure from below
// is kept as the error's cause. A verified package with an empty "model_ids" fills "rom" and gives no
// object.
class PackageReader {
public:
    PackageReader() = delete;

    // From a package archive, opened and checked. An entry that cannot be read through is readRomDataError,
    // with the archive reader's error as its cause.
    static std::shared_ptr<HidFile> read(const ZipArchive::Reader& archive,
                                         const std::filesystem::path& origPath);
    // From the entries of a package archive, already in memory.
    static std::shared_ptr<HidFile> read(ZipArchive::Files entries, const std::filesystem::path& origPath);
    // From a folder that holds the package's files.
    static std::shared_ptr<HidFile> readFolder(const std::filesystem::path& folder,
                                               const std::filesystem::path& origPath);
};

} // namespace NvKit
