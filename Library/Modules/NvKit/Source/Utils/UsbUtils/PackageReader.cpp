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

std::string contentEntry(HidDeviceType kind) {
    return "rom/" + std::to_string(rawValue(kind)) + ".hex";
}

// Takes an entry out of the package; none when it is not there or cannot be read.
using TakeEntry = std::function<std::optional<Bytes>(const std::string& name, std::error_code& error)>;

Bytes takeOrThrow(const TakeEntry& take, const std::string& name, const fs::path& location) {
    std::error_code error;
    auto bytes = take(name, error);
    if (!bytes) {
        throw fs::filesystem_error("cannot read " + name, location / name,
                                   error ? error
                                         : std::make_error_code(std::errc::no_such_file_or_directory));
    }
    return std::move(*bytes);
}

std::string readPublicKey() {
    const auto file = PathUtils::getBundleResource(BundleResourceName::appPublicPem);
    if (!file) {
        throw fs::filesystem_error("the package key is missing from the installation",
                                   PathUtils::mainBundle() /
                                       std::string(fileName(BundleResourceName::appPublicPem)),
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    }
    std::error_code error;
    const auto bytes = FileBytes::read(*file, &error);
    if (!bytes) {
        throw fs::filesystem_error("cannot read the package key", *file, error);
    }
    return std::string(bytes->begin(), bytes->end());
}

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
            throw fs::filesystem_error("cannot write the firmware file", failed,
                                       error ? error : std::make_error_code(std::errc::io_error));
        }
    }
}

std::shared_ptr<HidFile> readPackage(const TakeEntry& take, const fs::path& location,
                                     const fs::path& origPath) {
    const Bytes info = takeOrThrow(take, infoEntry, location);
    PackageInfo package = PackageInfo::parse(info);

    std::string hashText = CryptoUtils::hex(CryptoUtils::sha256(info));
    std::map<HidDeviceType, Bytes> contents;
    for (const HidDeviceType kind : package.contents) {
        auto found = contents.find(kind);
        if (found == contents.end()) {
            std::error_code ignored;
            auto bytes = take(contentEntry(kind), ignored);
            if (!bytes) {
                throw NvError(VrlxFileReadError::readRomDataError);
            }
            found = contents.emplace(kind, std::move(*bytes)).first;
        }
        hashText += CryptoUtils::hex(CryptoUtils::sha256(found->second));
    }
    hashText += package.hashTextSuffix();

    const std::string publicKey = readPublicKey();
    const Bytes signature = takeOrThrow(take, signatureEntry, location);
    if (!CryptoUtils::verifyRsaSha256(publicKey, asBytes(hashText), signature)) {
        throw NvError(VrlxFileReadError::singedError);
    }

    const auto rom = PathUtils::romTempRootPath();
    if (!rom) {
        throw NvError(VrlxFileReadError::createTempPathError);
    }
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

std::shared_ptr<HidFile> PackageReader::read(ZipArchive::Files entries, const fs::path& origPath) {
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
