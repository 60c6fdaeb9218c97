/*
 * Queries an item's type without following symbolic links. A failed query becomes
 * std::filesystem::filesystem_error, and a none or unknown type becomes FileManagerError.
 * isDirectory rests only on fileType, so it throws the same way.
 */
#include "Plinthkit/Source/CommonUtil/FileManager.h"

#include <system_error>

namespace Plinthkit {

std::filesystem::file_type FileManager::fileType(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (error) {
        throw std::filesystem::filesystem_error("fileType", path, error);
    }
    const auto type = status.type();
    if (type == std::filesystem::file_type::none || type == std::filesystem::file_type::unknown) {
        throw FileManagerError(FileManagerError::Case::fileAttributeKeyNotExsit);
    }
    return type;
}

bool FileManager::isDirectory(const std::filesystem::path& path) {
    return fileType(path) == std::filesystem::file_type::directory;
}

} // namespace Plinthkit
