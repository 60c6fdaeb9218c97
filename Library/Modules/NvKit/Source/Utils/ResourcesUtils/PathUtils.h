#pragma once

// The working folder tree and the shipped resources.
//
// Everything the library makes while the program runs lives in the folder "work" inside the program's own
// cache folder (~/.cache/<program>/work). Shipped resources (dfu-util, the device description file, the
// help archive, the configuration file, the package public key, the default pictures, the installation
// settings) live in one resource folder that comes with the library:
//   build tree:    <folder of libNvKit.so>/resources (copied there by the build)
//   install tree:  <prefix>/share/nolvane/resources
// Tests and tools point both folders elsewhere with scoped overrides of cachesFolderOverride() and
// mainBundleOverride(), or with the environment variables NOLVANE_CACHE_DIR and NOLVANE_RESOURCE_DIR.
//
// The getters never throw. A folder that cannot be determined or made gives no value; the caller reports
// its own error.

#include "Plinthkit/Source/DataStruct/Setting.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace NvKit {

enum class BundleResourceName { dfuUtil, deviceInfo, helpDocument, appConfig, appPublicPem, defaultUi };

// The file name of a resource ("dfu-util", "DevicesInfos.json", "help.zip", "configs.json",
// "AppPublic.pem", "DefaultUi.zip").
std::string_view fileName(BundleResourceName name);
// The resource whose file name is exactly `fileName`; none for any other text.
std::optional<BundleResourceName> bundleResourceName(std::string_view fileName);

class PathUtils {
public:
    using Path = std::filesystem::path;

    PathUtils() = delete;

    // The program's own cache folder: an override when set, else NOLVANE_CACHE_DIR, else the platform's
    // cache location of this program. None when none can be determined.
    static std::optional<Path> cachesPath();
    // The cache folder that takes the platform's place (none: the platform's folder).
    static Plinthkit::Setting<std::optional<Path>>& cachesFolderOverride();

    // work, work/display, work/defaultUi, work/help: created (with parents) when missing.
    static std::optional<Path> workPath();
    static std::optional<Path> displayPath();
    static std::optional<Path> defaultUiRootPath();
    static std::optional<Path> helpDocumentRootPath();
    // work/rom, deleted with its contents and made anew on every call: reading it is the act of clearing
    // it. None when it cannot be emptied or made.
    static std::optional<Path> romTempRootPath();
    // A fresh name work/<32 hex digits> for a temporary data file; nothing is created. Two calls never give
    // the same name within one process.
    static std::optional<Path> binTempPath();

    // work/display/<index + 1, "%02d">.bmp; the file need not exist.
    static std::optional<Path> getImagePath(int index);
    // work/defaultUi/<modelId, "%02d">/<index + 1, "%02d">.bmp, only when that file exists.
    static std::optional<Path> getDefaultImagePath(int index, int modelId);

    // The resource folder: mainBundleOverride() when it holds one, else NOLVANE_RESOURCE_DIR, else the
    // folder shipped with the library (see above).
    static Path mainBundle();
    static Plinthkit::Setting<std::optional<Path>>& mainBundleOverride();

    // The folder that holds libNvKit.so (the build tree's or the installed one); none when it cannot be
    // told. The shipped resources and the program's private modules are found from it.
    static std::optional<Path> libraryFolder();

    // The named resource in `bundle` (by default mainBundle()), when that file exists. Whether a missing
    // resource is fatal is the caller's call.
    static std::optional<Path> getBundleResource(BundleResourceName name, std::optional<Path> bundle = {});
    // As getBundleResource, for a resource file that has no BundleResourceName (the installation settings).
    static std::optional<Path> getBundleFile(std::string_view fileName, std::optional<Path> bundle = {});
};

} // namespace NvKit
