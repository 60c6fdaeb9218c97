#pragma once

// The two downloads of a HID device: the firmware into its internal flash and the external-flash image.
//
// Firmware download (from the package's ROM image of the device's microcontroller kind):
//   image checks -> switch to the bootloader -> one erase of the image's range -> every record, one
//   acknowledged write each -> program-final with the installation's tag -> switch to the application.
// The image is read and checked before the switch, so a file that cannot be written never leaves the
// device in its bootloader. A failure after the switch does leave it there; downloading again works from
// there, since the switch to the bootloader is then already done.
//
// External-flash download (content file 4 of the package):
//   image checks -> switch to the application -> read the 50-byte header -> when it begins with the
//   image's MD5, done; otherwise erase (retried while the flash is busy), write the records, write the MD5
//   into the header, and send the external-flash final.
//
// External-flash header (the first bytes of the external flash):
// | offset | size | field                                                       |
// |--------|------|-------------------------------------------------------------|
// | 0      | 16   | MD5 of the image last written completely                    |
// | 16     | 34   | not written here (whatever the erase left)                  |
// | 50     | ...  | the image, at 50 + its offset in the image file             |
// A device whose external flash cannot be read back gets the image at its file offsets and no header.
//
// Both return at once with a future that fails with an NvError. The checks and the first mode switch run
// on the calling thread and block it; the device traffic after that runs off the main thread, and the
// progress callback (0 to 100) is called on that thread.

#include "NvKit/Source/Model/Device/HidDeviceType.h"
#include "NvKit/Source/Model/Device/NvIDevice.h"
#include "NvKit/Source/Model/RomFile/VrlxRecard.h"
#include "NvKit/Source/Model/RomFile/VrlxRomWrap.h"
#include "NvUsbKit/Source/Hid/Model/HidCommand.h"

#include <QFuture>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace NvKit {

class HidFile;
class IRomFile;
class NvStHidDevice;

struct StHidDownloadSettings {
    // The external-flash erase is tried this many times, with this pause after every refused attempt.
    int exFlashEraseAttempts = 11;
    std::chrono::milliseconds exFlashErasePause{300};
};

class StHidDownload {
public:
    using Progress = NvIDevice::Progress;

    // The external-flash header, offsets from external address 0.
    struct ExFlashHeader {
        static constexpr std::uint32_t md5 = 0;   // 16 bytes: MD5 of the image last written completely
        static constexpr std::uint32_t rest = 16; // 34 bytes: not written here (whatever the erase left)
        static constexpr std::uint32_t size = 50; // the image follows, at 50 + its offset in the image file
    };

    static StHidDownloadSettings settings();
    static void setSettings(const StHidDownloadSettings& settings);

    static QFuture<void> download(std::shared_ptr<NvStHidDevice> device, std::shared_ptr<const IRomFile> rom,
                                  Progress progress);
    static QFuture<void> downloadBin(std::shared_ptr<NvStHidDevice> device,
                                     std::shared_ptr<const IRomFile> rom, Progress progress);

    // The ROM image of kind `type` in the package. Throws hidFileNotExit when the file is missing or is no
    // JSON object, hidFileAnalyzFailed when it does not describe an image.
    static VrlxRomWrap parseStHidRomfile(const HidFile& romfile, HidDeviceType type);

    // Whether the image can be written as it is: every record fits one request and every address lies in
    // the 32-bit space. Throws writeRecordFailed (with the record) or romFileNotMatch.
    static void checkImage(const VrlxRomWrap& image);

private:
    static void eraseFlash(NvStHidDevice& device, std::uint32_t addr, std::uint32_t len);
    static void eraseExFlash(NvStHidDevice& device, std::uint32_t addr, std::uint32_t len);
    // Writes the records in order with `command`, each at its address plus `offset`; progress after every
    // acknowledged record and 100 at the end.
    static void writeRecords(NvStHidDevice& device, NvUsbKit::HidCommand command,
                             const std::vector<VrlxRecard>& records, std::uint32_t offset,
                             const Progress& progress);
    static void writeProgramFinal(NvStHidDevice& device, const std::string& tag);
    static void writeExFlashFinal(NvStHidDevice& device, std::optional<Plinthkit::ByteView> md5);
};

} // namespace NvKit
