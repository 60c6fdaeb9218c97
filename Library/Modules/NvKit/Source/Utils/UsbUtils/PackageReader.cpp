/*
 * Reads a firmware package, checks its signature and installs it, with the entries supplied by a
 * take function that each public read builds for its source (an open archive, in-memory entries or
 * a folder). readPackage parses info.json and takes each content file it lists. It builds a hash
 * text from the hex SHA-256 of info.json, then of each content, then the package info's suffix. It
 * verifies that text against sig.bin with the bundled RSA public key, and only then writes the
 * same bytes into the temporary rom root. Failures become NvError with a VrlxFileReadError code,
 * and file-system failures are kept as a filesystem_error cause.
 */
#include "NvKit/Source/Utils/UsbUtils/PackageReader.h"

#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/ResourcesUtils/CryptoUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "NvKit/Source/Utils/UsbUtils/FileBytes.h"
#include "NvKit/Source/Utils/UsbUtils/PackageInfo.h"

#include <functional>
#include <map>

namespace NvKit {

namespace {

namespace fs = std::filesystem;
using Plinthkit::Bytes;

constexpr const char* infoEntry = "info.json";
constexpr const char* signatureEntry = "sig.bin";

// A digest of the hash text; OpenSSL failing to make one leaves no signature to check.
CryptoUtils::Sha256 digest(Plinthkit::ByteView bytes) {
    try {
        return CryptoUtils::sha256(bytes);
    } catch (const CryptoError&) {
        throw NvError::causedBy(VrlxFileReadError::singedError, std::current_exception());
    }
}

std::string contentEntry(HidDeviceType kind) {
    // A kind whose raw value is 3 gives "rom/3.hex". install writes to the same relative name, so
    // the installed files mirror the package layout.
    return "rom/" + std::to_string(rawValue(kind)) + ".hex";
}

// Takes an entry out of the package; none when it is not there or cannot be read.
using TakeEntry = std::function<std::optional<Bytes>(const std::string& name, std::error_code& error)>;

// The reader's error for a file-system failure, which it keeps as the cause.
NvError fileFailure(VrlxFileReadError failure, const std::string& what, const fs::path& path,
                    std::error_code error) {
    // A take that found nothing may leave the error code empty, as the in-memory entries do.
    // no_such_file_or_directory then stands in, so the cause always carries a reason.
    return NvError::causedBy(
        failure,
        std::make_exception_ptr(fs::filesystem_error(
            what, path, error ? error : std::make_error_code(std::errc::no_such_file_or_directory))));
}

// The path in the error is location/name, so a missing info.json in a folder is reported at
// folder/info.json.
Bytes takeOrThrow(const TakeEntry& take, const std::string& name, const fs::path& location,
                  VrlxFileReadError failure) {
    std::error_code error;
    auto bytes = take(name, error);
    if (!bytes) {
        throw fileFailure(failure, "cannot read " + name, location / name, error);
    }
    return std::move(*bytes);
}

// Without the key no signature can be checked.
std::string readPublicKey() {
    const auto file = PathUtils::getBundleResource(BundleResourceName::appPublicPem);
    if (!file) {
        throw fileFailure(VrlxFileReadError::singedError, "the package key is missing from the installation",
                          PathUtils::mainBundle() / std::string(fileName(BundleResourceName::appPublicPem)),
                          {});
    }
    std::error_code error;
    const auto bytes = FileBytes::read(*file, &error);
    if (!bytes) {
        throw fileFailure(VrlxFileReadError::singedError, "cannot read the package key", *file, error);
    }
    return std::string(bytes->begin(), bytes->end());
}

// The create_directories error is only tested inside the loop, so a failed mkdir aborts on the
// first file before anything is written. On any failure every entry directly under the rom root is
// removed, not only the files this call wrote.
void install(const fs::path& rom, const std::vector<std::pair<std::string, const Bytes*>>& files) {
    std::error_code error;
    fs::create_directories(rom / "rom", error);
    for (const auto& [name, bytes] : files) {
        if (error || !FileBytes::write(rom / name, *bytes, &error)) {
            const fs::path failed = rom / name;
            // Leave no part of a package that did not install.
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(rom, ignored)) {
                fs::remove_all(entry.path(), ignored);
            }
            // FileBytes::write can fail without setting the code, so io_error is used to keep a
            // reason.
            throw fileFailure(VrlxFileReadError::createTempPathError, "cannot write the firmware file",
                              failed, error ? error : std::make_error_code(std::errc::io_error));
        }
    }
}

std::shared_ptr<HidFile> readPackage(const TakeEntry& take, const fs::path& location,
                                     const fs::path& origPath) {
    const Bytes info = takeOrThrow(take, infoEntry, location, VrlxFileReadError::readConfigFileError);
    PackageInfo package = PackageInfo::parse(info);

    // The order of the hash text is fixed: info.json digest first, then one digest per listed
    // content in listing order, then the suffix.
    std::string hashText = CryptoUtils::hex(digest(info));
    std::map<HidDeviceType, Bytes> contents;
    for (const HidDeviceType kind : package.contents) {
        // A kind listed twice is taken once and its digest appended twice. This matters for the
        // in-memory source, whose take erases the entry, so a second take of it would find
        // nothing.
        auto found = contents.find(kind);
        if (found == contents.end()) {
            std::error_code ignored;
            auto bytes = take(contentEntry(kind), ignored);
            if (!bytes) {
                // Unlike info.json and sig.bin, a missing content carries no cause, and take's
                // error code is dropped.
                throw NvError(VrlxFileReadError::readRomDataError);
            }
            found = contents.emplace(kind, std::move(*bytes)).first;
        }
        hashText += CryptoUtils::hex(digest(found->second));
    }
    hashText += package.hashTextSuffix();

    // The key is read only after every content is taken, so a missing content is reported before a
    // missing key.
    const std::string publicKey = readPublicKey();
    const Bytes signature = takeOrThrow(take, signatureEntry, location, VrlxFileReadError::singedError);
    bool verified = false;
    try {
        verified = CryptoUtils::verifyRsaSha256(publicKey, asBytes(hashText), signature);
    } catch (const CryptoError&) {
        // A key that does not load or an OpenSSL that fails checks no signature.
        throw NvError::causedBy(VrlxFileReadError::singedError, std::current_exception());
    }
    if (!verified) {
        throw NvError(VrlxFileReadError::singedError);
    }

    // Nothing is written before this point, so a package that fails verification leaves the rom
    // root untouched.
    const auto rom = PathUtils::romTempRootPath();
    if (!rom) {
        throw NvError(VrlxFileReadError::createTempPathError);
    }
    // The pointers refer to info, signature and the map's values, which all outlive install. The
    // map is ordered by kind, so contents are written in kind order.
    std::vector<std::pair<std::string, const Bytes*>> files{{infoEntry, &info}, {signatureEntry, &signature}};
    for (const auto& [kind, bytes] : contents) {
        files.emplace_back(contentEntry(kind), &bytes);
    }
    install(*rom, files);

    return HidFile::create(RomPath(RomType::vrlx, origPath, *rom), package.romVersion,
                           std::move(package.modelIds), package.productModel, package.productName,
                           std::move(package.contents));
}

} // namespace

std::shared_ptr<HidFile> PackageReader::read(const ZipArchive::Reader& archive, const fs::path& origPath) {
    // A missing entry comes back as none from the archive reader; only a ZipArchiveError becomes
    // readRomDataError here.
    const TakeEntry take = [&archive](const std::string& name, std::error_code&) {
        try {
            return archive.read(name);
        } catch (const ZipArchiveError&) {
            // An archive that cannot be read through: nothing of the package can be read.
            throw NvError::causedBy(VrlxFileReadError::readRomDataError, std::current_exception());
        }
    };
    // Both archive forms use origPath as the location, so a missing entry is reported at
    // origPath/name.
    return readPackage(take, origPath, origPath);
}

std::shared_ptr<HidFile> PackageReader::read(ZipArchive::Files entries, const fs::path& origPath) {
    // entries is owned by this call, and each taken entry is moved out and erased, so every name
    // can be taken once.
    const TakeEntry take = [&entries](const std::string& name, std::error_code&) -> std::optional<Bytes> {
        const auto found = entries.find(name);
        if (found == entries.end()) {
            return std::nullopt;
        }
        Bytes bytes = std::move(found->second);
        entries.erase(found);
        return bytes;
    };
    return readPackage(take, origPath, origPath);
}

std::shared_ptr<HidFile> PackageReader::readFolder(const fs::path& folder, const fs::path& origPath) {
    const TakeEntry take = [&folder](const std::string& name, std::error_code& error) {
        return FileBytes::read(folder / name, &error);
    };
    return readPackage(take, folder, origPath);
}

} // namespace NvKit
