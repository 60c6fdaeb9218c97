/*
 * Resolves every folder and file the library uses from two roots. The cache root is an override
 * setting, else NOLVANE_CACHE_DIR, else Qt's writable cache location, and the working tree sits
 * under it. The resource root is an override, else NOLVANE_RESOURCE_DIR, else a folder found from
 * where the loaded library lies. Each work getter walks the chain cachesPath, workPath, child
 * again on every call and makes missing folders, so a folder deleted meanwhile is remade. Failures
 * become an empty optional through the error_code overloads. Resources map to file names through
 * one fixed table, searched in both directions.
 */
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"

#include "NvKit/Source/Utils/ResourcesUtils/CryptoUtils.h"

#include <QStandardPaths>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace NvKit {

namespace {

namespace fs = std::filesystem;

// Both fileName and bundleResourceName scan this table, so each enumerator and each name should
// appear once; on a duplicate the first row wins. The count 6 has to be raised with each new row.
constexpr std::array<std::pair<BundleResourceName, std::string_view>, 6> resourceFiles{{
    {BundleResourceName::dfuUtil, "dfu-util"},
    {BundleResourceName::deviceInfo, "DevicesInfos.json"},
    {BundleResourceName::helpDocument, "help.zip"},
    {BundleResourceName::appConfig, "configs.json"},
    {BundleResourceName::appPublicPem, "AppPublic.pem"},
    {BundleResourceName::defaultUi, "DefaultUi.zip"},
}};

// Unset and set-to-empty are treated alike, so NOLVANE_CACHE_DIR="" falls back to the next source.
std::optional<fs::path> environmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return fs::path(value);
}

// Makes the folder (with its parents) when nothing is there; a folder that exists already counts too.
std::optional<fs::path> ensureFolder(const fs::path& folder) {
    std::error_code error;
    // With an error_code, is_directory gives false on a stat failure as well as on a missing path,
    // and both go on to creation.
    if (fs::is_directory(folder, error)) {
        return folder;
    }
    fs::create_directories(folder, error);
    // The second check turns a path already taken by a regular file into none instead of returning
    // it.
    if (error || !fs::is_directory(folder, error)) {
        return std::nullopt;
    }
    return folder;
}

// Makes work first and then work/<name>, so both are remade when missing.
std::optional<fs::path> workChild(const char* name) {
    const auto work = PathUtils::workPath();
    if (!work) {
        return std::nullopt;
    }
    return ensureFolder(*work / name);
}

// Pads to at least two digits: 3 gives "03", 12 gives "12", 123 stays "123". The 16-byte buffer
// holds any int.
std::string twoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

fs::path shippedResourceFolder() {
    // Worked out once per process, as a function-local static, so a "resources" folder that
    // appears later is not noticed. An unknown library folder leaves an empty path, which
    // getBundleFile turns into none.
    static const fs::path folder = [] {
        const auto libraries = PathUtils::libraryFolder();
        if (!libraries) {
            return fs::path();
        }
        std::error_code error;
        const fs::path buildTree = *libraries / "resources";
        if (fs::is_directory(buildTree, error)) {
            return buildTree;
        }
        // The build-tree folder beside the library wins. Otherwise NOLVANE_RESOURCES_FROM_LIBDIR
        // is joined to the library folder and lexically normalised so any ".." parts collapse.
        return (*libraries / NOLVANE_RESOURCES_FROM_LIBDIR).lexically_normal();
    }();
    return folder;
}

} // namespace

std::optional<fs::path> PathUtils::libraryFolder() {
    // Found from the address of one of the library's own functions.
    Dl_info info{};
    // dladdr on this function's own address names the shared object that holds it. That name may
    // be relative or a symlink, so canonical resolves it, and a failure gives none.
    if (dladdr(reinterpret_cast<void*>(&PathUtils::libraryFolder), &info) == 0 || info.dli_fname == nullptr) {
        return std::nullopt;
    }
    std::error_code error;
    const auto library = fs::canonical(info.dli_fname, error);
    if (error) {
        return std::nullopt;
    }
    return library.parent_path();
}

// A value missing from the table gives an empty view, which getBundleFile turns into none.
std::string_view fileName(BundleResourceName name) {
    for (const auto& [resource, file] : resourceFiles) {
        if (resource == name) {
            return file;
        }
    }
    return {};
}

std::optional<BundleResourceName> bundleResourceName(std::string_view fileName) {
    for (const auto& [resource, file] : resourceFiles) {
        if (file == fileName) {
            return resource;
        }
    }
    return std::nullopt;
}

std::optional<PathUtils::Path> PathUtils::cachesPath() {
    // The folder is not created here; workPath makes it, with its parents, when making work.
    if (auto overridden = cachesFolderOverride().get()) {
        return overridden;
    }
    if (auto fromEnvironment = environmentPath("NOLVANE_CACHE_DIR")) {
        return fromEnvironment;
    }
    const QString location = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (location.isEmpty()) {
        return std::nullopt;
    }
    return fs::path(location.toStdString());
}

Plinthkit::Setting<std::optional<PathUtils::Path>>& PathUtils::cachesFolderOverride() {
    // Allocated and never deleted, so the setting stays usable while other statics are destroyed.
    static auto* setting = new Plinthkit::Setting<std::optional<Path>>();
    return *setting;
}

std::optional<PathUtils::Path> PathUtils::workPath() {
    const auto caches = cachesPath();
    if (!caches) {
        return std::nullopt;
    }
    return ensureFolder(*caches / "work");
}

std::optional<PathUtils::Path> PathUtils::displayPath() {
    return workChild("display");
}

std::optional<PathUtils::Path> PathUtils::defaultUiRootPath() {
    return workChild("defaultUi");
}

std::optional<PathUtils::Path> PathUtils::helpDocumentRootPath() {
    return workChild("help");
}

std::optional<PathUtils::Path> PathUtils::romTempRootPath() {
    const auto work = workPath();
    if (!work) {
        return std::nullopt;
    }
    const fs::path rom = *work / "rom";
    std::error_code error;
    // remove_all on a missing folder reports no error, so a first call just creates it. A second
    // call wipes whatever the first caller put there.
    fs::remove_all(rom, error);
    if (error) {
        return std::nullopt;
    }
    fs::create_directories(rom, error);
    if (error || !fs::is_directory(rom, error)) {
        return std::nullopt;
    }
    return rom;
}

std::optional<PathUtils::Path> PathUtils::binTempPath() {
    // The clock alone repeats within one tick, and DFU transfers on two devices may ask at once; a
    // process-wide counter makes every name distinct.
    static std::atomic<unsigned long long> counter{0};
    const auto work = workPath();
    if (!work) {
        return std::nullopt;
    }
    // to_chars gives the shortest text that reads back as the same double. The counter suffix
    // separates calls within one tick, as in "12.5-0" and "12.5-1". Their MD5 in hex gives the
    // 32-digit name.
    const double seconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    char text[64];
    auto [end, status] = std::to_chars(text, text + sizeof text, seconds);
    if (status != std::errc()) {
        return std::nullopt;
    }
    std::string seed(text, end);
    seed += '-';
    seed += std::to_string(counter.fetch_add(1));
    const auto digest = CryptoUtils::md5(
        Plinthkit::ByteView(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()));
    return *work / CryptoUtils::hex(digest);
}

std::optional<PathUtils::Path> PathUtils::getImagePath(int index) {
    const auto display = displayPath();
    if (!display) {
        return std::nullopt;
    }
    // Slots are zero-based and file numbers one-based: index 0 gives work/display/01.bmp.
    return *display / (twoDigits(index + 1) + ".bmp");
}

std::optional<PathUtils::Path> PathUtils::getDefaultImagePath(int index, int modelId) {
    const auto root = defaultUiRootPath();
    if (!root) {
        return std::nullopt;
    }
    // modelId 7 and index 0 give work/defaultUi/07/01.bmp. A stat error counts as missing.
    const fs::path image = *root / twoDigits(modelId) / (twoDigits(index + 1) + ".bmp");
    std::error_code error;
    if (!fs::exists(image, error)) {
        return std::nullopt;
    }
    return image;
}

PathUtils::Path PathUtils::mainBundle() {
    if (auto overridden = mainBundleOverride().get()) {
        return *overridden;
    }
    if (auto fromEnvironment = environmentPath("NOLVANE_RESOURCE_DIR")) {
        return *fromEnvironment;
    }
    // May be an empty path when the library folder cannot be found; getBundleFile treats that as
    // no resource.
    return shippedResourceFolder();
}

Plinthkit::Setting<std::optional<PathUtils::Path>>& PathUtils::mainBundleOverride() {
    static auto* setting = new Plinthkit::Setting<std::optional<Path>>();
    return *setting;
}

std::optional<PathUtils::Path> PathUtils::getBundleResource(BundleResourceName name,
                                                            std::optional<Path> bundle) {
    return getBundleFile(fileName(name), std::move(bundle));
}

std::optional<PathUtils::Path> PathUtils::getBundleFile(std::string_view fileName,
                                                        std::optional<Path> bundle) {
    // A bundle given explicitly replaces mainBundle(), and an empty one gives none. The check
    // accepts anything that exists, folders included.
    const Path folder = bundle ? *bundle : mainBundle();
    if (folder.empty() || fileName.empty()) {
        return std::nullopt;
    }
    const Path file = folder / Path(fileName);
    std::error_code error;
    if (!fs::exists(file, error)) {
        return std::nullopt;
    }
    return file;
}

} // namespace NvKit
