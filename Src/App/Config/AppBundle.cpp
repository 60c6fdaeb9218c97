/*
 * Finds the program's resource folder in a fixed order: a process-wide override guarded by a
 * mutex, then the NOLVANE_APP_RESOURCE_DIR variable when it is set and not empty, then a folder
 * worked out once from the running program's own path.
 */
#include "App/Config/AppBundle.h"

#include <cstdlib>
#include <mutex>

namespace Nolvane {

namespace {

namespace fs = std::filesystem;

struct Override {
    std::mutex mutex;
    std::optional<fs::path> folder;
};

Override& override() {
    static Override instance;
    return instance;
}

fs::path shippedFolder() {
    // Worked out once, on the first call. A failure to resolve /proc/self/exe gives an empty path.
    // Otherwise a "resources" folder beside the binary wins, and failing that the relative install
    // path, with its ".." steps folded lexically.
    static const fs::path folder = [] {
        std::error_code error;
        const fs::path program = fs::canonical("/proc/self/exe", error);
        if (error) {
            return fs::path();
        }
        const fs::path buildTree = program.parent_path() / "resources";
        if (fs::is_directory(buildTree, error)) {
            return buildTree;
        }
        return (program.parent_path() / NOLVANE_APP_RESOURCES_FROM_BINDIR).lexically_normal();
    }();
    return folder;
}

} // namespace

AppBundle::Path AppBundle::path() {
    {
        std::lock_guard lock(override().mutex);
        if (override().folder) {
            return *override().folder;
        }
    }
    if (const char* value = std::getenv("NOLVANE_APP_RESOURCE_DIR"); value != nullptr && *value != '\0') {
        return fs::path(value);
    }
    return shippedFolder();
}

void AppBundle::setPath(std::optional<Path> folder) {
    std::lock_guard lock(override().mutex);
    override().folder = std::move(folder);
}

} // namespace Nolvane
