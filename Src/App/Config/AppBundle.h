#pragma once

// The program's own resource folder, apart from NvKit's: "configs.json" and "help.zip".
//   build tree:    <folder of the program>/resources (made by the build)
//   install tree:  <prefix>/share/nolvane/app
// Tests point it elsewhere with setPath, or with the environment variable NOLVANE_APP_RESOURCE_DIR.

#include <filesystem>
#include <optional>

namespace Nolvane {

class AppBundle {
public:
    using Path = std::filesystem::path;

    AppBundle() = delete;

    // The folder set with setPath, else NOLVANE_APP_RESOURCE_DIR, else the one that comes with the
    // program. Empty when none can be told.
    static Path path();
    // Overrides the folder for the process (tests); none returns to the program's own.
    static void setPath(std::optional<Path> folder);
};

} // namespace Nolvane
