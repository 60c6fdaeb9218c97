#pragma once

// Builds the working folder when launching has finished and removes it at exit. At launch whatever a run
// that did not end normally left in the working folder is removed; the display folder is then filled with
// the default pictures 01.bmp, 02.bmp... of the resource folder (one per picture slot of the current
// device, or 12 without one), and "DefaultUi.zip" is unpacked into the defaultUi folder (one folder of
// default pictures per model id). Synchronous file-system work for the main thread's launch and exit
// steps.

#include <QImage>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

namespace NvKit {

// A shipped resource that the working folder needs is missing: the installation is broken.
class MissingResourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ResourcesManager {
public:
    using Path = std::filesystem::path;
    // The picture count of the current device, none without a current device.
    using PictureCountSource = std::function<std::optional<int>()>;

    // The process-wide manager, made on first use.
    static ResourcesManager& defaultManager();

    // Where the picture count of the current device comes from (the device registry sets it).
    void setPictureCountSource(PictureCountSource source);

    // Builds the working folder tree, empty at first. Throws NvError(UserError::initWorkPathfiled) when
    // the display or defaultUi folder cannot be made, MissingResourceError (naming it) without
    // "DefaultUi.zip", ZipArchiveError when it cannot be unpacked, and std::filesystem::filesystem_error
    // for a delete, write or copy that fails. Every failure is fatal to the program.
    void initWorkDir();
    // Deletes the working folder with everything in it; never fails.
    void removeWorkDir() noexcept;

    // Copies one file, replacing whatever is at the destination. Throws filesystem_error.
    void copyFile(const Path& from, const Path& to);
    // Copies the default picture numbered `number` ("%02d.bmp") of the resource folder into `folder`
    // under the same name; nothing when there is no such picture. Throws filesystem_error.
    void copyImageFromBundle(const Path& folder, int number);
    // The display picture of slot `index`, read from the display folder; none for an index outside the
    // slots (of the current device, or 12) or a file that cannot be read.
    std::optional<QImage> getImage(int index) const;

    static constexpr int defaultPictureCount = 12;

private:
    ResourcesManager() = default;
    int pictureCount() const;

    PictureCountSource countSource;
};

} // namespace NvKit
