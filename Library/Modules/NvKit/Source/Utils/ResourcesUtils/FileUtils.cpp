#include "NvKit/Source/Utils/ResourcesUtils/FileUtils.h"

namespace NvKit {

void FileUtils::copyContents(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    std::error_code listError;
    fs::directory_iterator entries(from, listError);
    if (listError) {
        return;
    }
    for (const fs::directory_entry& entry : entries) {
        // Links are copied as links, never followed out of the source folder.
        fs::copy(entry.path(), to / entry.path().filename(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
}

} // namespace NvKit
