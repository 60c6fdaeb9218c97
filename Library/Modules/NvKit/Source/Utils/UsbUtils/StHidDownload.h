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
//   image's MD5, done; otherwise erase (retried while the flash is busy, not once the device has gone
//   silent), write the records, write the MD5 into the header, and send the external-flash final.
//
// External-flash header (the first bytes of the external flash):
// | offset | size | field                                                       |
// |--------|------|-------------------------------------------------------------|
// | 0      | 16   | MD5 of the image last written completely                    |
// | 16     | 34   | not written here (whatever the erase left)                  |
// | 50     | ...  | the image, at 50 + its offset in the image file             |
// A device whose external flash cannot be read back gets the image at its file offsets and no header.
//
// Both take what they need: the device's link (its handle and its mode switch), the package, and for the
// firmware the installation settings (the record key and the program-final tag). They run on the calling
// thread (the device's worker, see NvStHidDevice), block it until they end, fail with an NvError, and call
// the progress callback (0 to 100) on that thread.

#include "NvKit/Source/Model/Device/HidDeviceType.h"
#include "NvKit/Source/Model/Device/NvDeviceState.h"
#include "NvKit/Source/Model/Device/NvIDevice.h"
#include "NvKit/Source/Model/RomFile/VrlxRecard.h"
#include "NvKit/Source/Model/RomFile/VrlxRomWrap.h"
#include "NvUsbKit/Source/Hid/Utils/HidTransport.h"
#include "Plinthkit/Source/DataStruct/Setting.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace NvKit {

class HidFile;
struct InstallationSettings;

struct StHidDownloadSettings {
    // The external-flash erase is tried this many times, with this pause after every refused attempt
    // (fewer when the device stops answering, see HidSilence).
    int exFlashEraseAttempts = 11;
    std::chrono::milliseconds exFlashErasePause{300};
};

class StHidDownload {
public:
    using Progress = NvIDevice::Progress;

    // What the downloads use of the device.
    struct Link {
        // The handle its requests go through, asked for before each request: a mode switch replaces it.
        std::function<NvUsbKit::HidHandlePtr()> handle;
        // The mode switch: whether the device is in that mode afterwards.
        std::function<bool(NvDeviceState)> setTo;
        // Named by the errors that carry a device; nothing else is asked of it.
        std::shared_ptr<NvIDevice> device;
    };

    // The external-flash header, offsets from external address 0.
    struct ExFlashHeader {
        static constexpr std::uint32_t md5 = 0;   // 16 bytes: MD5 of the image last written completely
        static constexpr std::uint32_t rest = 16; // 34 bytes: not written here (whatever the erase left)
        static constexpr std::uint32_t size = 50; // the image follows, at 50 + its offset in the image file
    };

    static Plinthkit::Setting<StHidDownloadSettings>& settings();

    // The firmware of microcontroller kind `kind` from the package. Without installation settings
    // encrypted records cannot be read and no program-final can be sent, so such a download stops before
    // the device is switched.
    static void download(const Link& link, const HidFile& package, HidDeviceType kind,
                         const std::optional<InstallationSettings>& installation, const Progress& progress);
    // The external-flash image of the package.
    static void downloadBin(const Link& link, const HidFile& package, const Progress& progress);

    // The ROM image of kind `type` in the package, read as a stream (RomImageReader): it holds the image's
    // bytes, not the file. Throws hidFileNotExit when the file is missing or is no JSON object,
    // hidFileAnalyzFailed when it does not describe an image (an encrypted record without installation
    // settings among them).
    static VrlxRomWrap parseStHidRomfile(const HidFile& romfile, HidDeviceType type,
                                         const std::optional<InstallationSettings>& installation);

    // Whether the image can be written as it is: every record fits one request and every address lies in
    // the 32-bit space. Throws writeRecordFailed (with the record) or romFileNotMatch.
    static void checkImage(const VrlxRomWrap& image);

private:
    static void eraseFlash(const Link& link, std::uint32_t addr, std::uint32_t len);
    static void eraseExFlash(const Link& link, std::uint32_t addr, std::uint32_t len);
    static void writeExFlashFinal(const Link& link, std::optional<Plinthkit::ByteView> md5);
};

} // namespace NvKit
