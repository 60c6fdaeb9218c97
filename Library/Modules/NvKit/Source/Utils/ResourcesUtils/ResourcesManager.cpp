#include "NvKit/Source/Utils/ResourcesUtils/ResourcesManager.h"

#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/ZipArchive.h"
#include "NvKit/Source/Utils/UsbUtils/FileBytes.h"

#include <QFile>
#include <cstdio>

namespace NvKit {

namespace {

namespace fs = std::filesystem;

std::string pictureName(int number) {
    char text[24];
    std::snprintf(text, sizeof text, "%02d.bmp", number);
    return text;
}

} // namespace

ResourcesManager& ResourcesManager::defaultManager() {
    static ResourcesManager manager;
    return manager;
}

void ResourcesManager::setPictureCountSource(PictureCountSource source) {
    countSource = std::move(source);
}

int ResourcesManager::pictureCount() const {
    if (countSource) {
        if (const auto count = countSource()) {
            return *count;
        }
    }
    return defaultPictureCount;
}

void ResourcesManager::initWorkDir() {
    // A working folder left by a run that did not end normally (the last firmware file's parts, transfer
    // files, pictures) goes whole, so every launch starts from an empty one. The instance lock keeps a
    // running copy's folder from being taken away.
    if (const auto work = PathUtils::workPath()) {
        fs::remove_all(*work);
    }
    const auto display = PathUtils::displayPath();
    const auto defaultUi = PathUtils::defaultUiRootPath();
    if (!display || !defaultUi) {
        throw NvError(UserError::initWorkPathfiled);
    }

    const auto archive = PathUtils::getBundleResource(BundleResourceName::defaultUi);
    if (!archive) {
        throw MissingResourceError("The resource DefaultUi.zip is missing from " +
                                   (PathUtils::mainBundle() / "DefaultUi.zip").string());
    }
    ZipArchive::unpack(*archive, *defaultUi);

    const int count = pictureCount();
    for (int number = 1; number <= count; ++number) {
        const std::string name = pictureName(number);
        if (const auto picture = PathUtils::getBundleFile(name)) {
            copyFile(*picture, *display / name);
        }
    }
}

void ResourcesManager::removeWorkDir() noexcept {
    try {
        const auto work = PathUtils::workPath();
        if (!work) {
            return;
        }
        std::error_code ignored;
        fs::remove_all(*work, ignored);
    } catch (...) {
        // Leaving the folder behind is harmless: the next launch reuses it.
    }
}

void ResourcesManager::copyFile(const Path& from, const Path& to) {
    if (fs::exists(fs::symlink_status(to))) {
        fs::remove_all(to);
    }
    // Read through the one check for files from outside: a FIFO or a device where a picture should be is
    // no picture, and is never waited for.
    std::error_code error;
    const auto bytes = FileBytes::read(from, &error);
    if (!bytes || !FileBytes::write(to, *bytes, &error)) {
        throw fs::filesystem_error("cannot copy the file", from, to, error);
    }
}

void ResourcesManager::copyImageFromBundle(const Path& folder, int number) {
    const std::string name = pictureName(number);
    if (const auto picture = PathUtils::getBundleFile(name)) {
        copyFile(*picture, folder / name);
    }
}

std::optional<QImage> ResourcesManager::getImage(int index) const {
    if (index < 0 || index >= pictureCount()) {
        return std::nullopt;
    }
    const auto path = PathUtils::getImagePath(index);
    if (!path) {
        return std::nullopt;
    }
    QImage image;
    if (!image.load(QFile::decodeName(QByteArray::fromStdString(path->string())))) {
        return std::nullopt;
    }
    return image;
}

} // namespace NvKit
