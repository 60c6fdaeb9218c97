#pragma once

#include <filesystem>

namespace NvKit {

class FileUtils {
public:
    FileUtils() = delete;

    // Copies every entry of `from` into `to` (which must exist), sub-folders with their contents, so each
    // file ends up at the same relative path. A source folder that cannot be listed copies nothing and is
    // no error. The first failure (a file that exists already at the destination, no permission...) is
    // thrown as std::filesystem::filesystem_error and ends the copy.
    static void copyContents(const std::filesystem::path& from, const std::filesystem::path& to);
};

} // namespace NvKit
