#pragma once

#include <filesystem>
#include <stdexcept>

namespace Plinthkit {

// Thrown when an item's attributes hold no usable file type.
class FileManagerError : public std::runtime_error {
public:
    enum class Case { fileAttributeKeyNotExsit };

    explicit FileManagerError(Case c)
        : std::runtime_error("FileManagerError")
        , errorCase(c) {}
    Case errorCase;
};

class FileManager {
public:
    // The type of the item at `path`, not following a symbolic link. A failed query (no item at the
    // path, no permission) throws std::filesystem::filesystem_error; an item whose type cannot be told
    // throws FileManagerError::Case::fileAttributeKeyNotExsit.
    static std::filesystem::file_type fileType(const std::filesystem::path& path);

    // Whether the item at `path` is a directory; errors of fileType pass through.
    static bool isDirectory(const std::filesystem::path& path);
};

} // namespace Plinthkit
