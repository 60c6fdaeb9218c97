#pragma once

#include "NvKit/Source/Model/RomFile/HidFile.h"
#include "NvKit/Source/Utils/ResourcesUtils/ZipArchive.h"

#include <filesystem>
#include <memory>

namespace NvKit {

// Reads, verifies and installs a firmware package. The package is read once into memory; the bytes that
// were hashed and verified are the bytes written into the working folder's "rom" folder, and nothing is
// written there before the signature holds. Entries that the signature does not cover never reach "rom".
//
// Throws, in the order of the checks:
// - std::filesystem::filesystem_error: info.json, the key file or sig.bin cannot be read;
// - NvError (VrlxFileReadError): readConfigFileError, readRomConfigError, romNotSupport, readRomDataError,
//   singedError, createTempPathError;
// - CryptoError: the key file holds no RSA public key;
// - std::filesystem::filesystem_error: a verified file cannot be written into "rom" (which is then emptied).
// A verified package with an empty "model_ids" fills "rom" and gives no object.
class PackageReader {
public:
    PackageReader() = delete;

    // From the entries of a package archive.
    static std::shared_ptr<HidFile> read(ZipArchive::Files entries, const std::filesystem::path& origPath);
    // From a folder that holds the package's files.
    static std::shared_ptr<HidFile> readFolder(const std::filesystem::path& folder,
                                               const std::filesystem::path& origPath);
};

} // namespace NvKit
