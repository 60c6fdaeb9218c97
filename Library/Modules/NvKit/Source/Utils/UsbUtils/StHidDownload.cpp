#include "NvKit/Source/Utils/UsbUtils/StHidDownload.h"

#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Model/RomFile/HidFile.h"
#include "NvKit/Source/Model/RomFile/RomImageReader.h"
#include "NvKit/Source/Model/RomFile/VrlxBinWrap.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"
#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"
#include "NvUsbKit/Source/Hid/Model/HidPack.h"
#include "NvUsbKit/Source/Hid/Utils/HidPackBaseUtils.h"
#include "Plinthkit/Source/CommonUtil/Worker.h"

#include <QFile>
#include <cstdio>
#include <limits>

namespace NvKit {

using NvUsbKit::HidCommand;
using NvUsbKit::HidPack;
using NvUsbKit::HidPackBaseUtils;

namespace {

constexpr std::uint64_t addressSpace = std::uint64_t{1} << 32;
// A record travels as its 32-bit address followed by its bytes in one frame.
constexpr std::size_t maxRecordBytes = HidPack::maxPayloadSize - sizeof(std::uint32_t);

bool acknowledged(const StHidDownload::Link& link, const HidPack& request) {
    const auto reply = HidPackBaseUtils::read(request, link.handle());
    return reply && reply->isAck();
}

// The program-final request of this installation, built before anything is sent: without it a download
// could never leave the bootloader.
HidPack programFinalRequest(const std::optional<InstallationSettings>& installation) {
    const auto request =
        installation ? HidPack::writeProgramFinal(installation->programFinalTag) : std::nullopt;
    if (!request) {
        throw NvError(StHidDownloadError::writeProgramFinalFailed);
    }
    return *request;
}

// The download's progress lines go to standard output, as the device tools' own lines do.
void debugLine(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
}

void report(const StHidDownload::Progress& progress, double value) {
    if (progress) {
        progress(value);
    }
}

// A failed record travels in its error with its own bytes.
std::shared_ptr<const VrlxRecard> failedRecord(const VrlxRecard& record) {
    return std::make_shared<const VrlxRecard>(record);
}
std::shared_ptr<const VrlxRecard> failedRecord(const VrlxRecordView& record) {
    return std::make_shared<const VrlxRecard>(record.copy());
}

// Writes the records in order with `command`, each at its address plus `offset`; progress after every
// acknowledged record and 100 at the end. The records are a firmware image's (VrlxRecords) or the
// external-flash image's (VrlxRecard).
template <typename Records>
void writeRecords(const StHidDownload::Link& link, HidCommand command, const Records& records,
                  std::uint32_t offset, const StHidDownload::Progress& progress) {
    const auto count = static_cast<double>(records.size());
    for (const auto& record : records) {
        const auto addr = static_cast<std::uint32_t>(record.addr + offset);
        const HidPack request = command == HidCommand::writeExFlash ? HidPack::writeExFlash(addr, record.data)
                                                                    : HidPack::writeFlash(addr, record.data);
        if (!acknowledged(link, request)) {
            throw NvError(StHidDownloadError::writeRecordFailed, {.record = failedRecord(record)});
        }
        report(progress, static_cast<double>(record.index) / count * 100.0);
    }
    debugLine("下载完成");
    report(progress, 100.0);
}

} // namespace

Plinthkit::Setting<StHidDownloadSettings>& StHidDownload::settings() {
    static auto* setting = new Plinthkit::Setting<StHidDownloadSettings>();
    return *setting;
}

// Firmware download.

void StHidDownload::download(const Link& link, const HidFile& package, HidDeviceType kind,
                             const std::optional<InstallationSettings>& installation,
                             const Progress& progress) {
    // Kind 1 is the DfuSe image of devices in DFU mode and 4 the external-flash image: neither is a ROM
    // image for a HID device.
    if (kind == HidDeviceType::stDfu || kind == HidDeviceType::exFlashBin) {
        throw NvError(StHidDownloadError::romFileNotMatch);
    }
    const VrlxRomWrap image = parseStHidRomfile(package, kind, installation);
    checkImage(image);
    const HidPack finalRequest = programFinalRequest(installation);
    if (!link.setTo(NvDeviceState::bootloader)) {
        throw NvError(DownloadError::rebootFailed, {.device = link.device});
    }
    eraseFlash(link, image.startAddr, image.len);
    writeRecords(link, HidCommand::writeFlash, image.datas, 0, progress);
    if (!acknowledged(link, finalRequest)) {
        throw NvError(StHidDownloadError::writeProgramFinalFailed);
    }
    if (!link.setTo(NvDeviceState::app)) {
        throw NvError(DownloadError::rebootFailed, {.device = link.device});
    }
}

VrlxRomWrap StHidDownload::parseStHidRomfile(const HidFile& romfile, HidDeviceType type,
                                             const std::optional<InstallationSettings>& installation) {
    QFile file(romfile.romPath().binPath(type));
    if (!file.open(QIODevice::ReadOnly)) {
        throw NvError(StHidDownloadError::hidFileNotExit);
    }
    auto image = RomImageReader::read(file, installation);
    if (const auto* refusal = std::get_if<RomImageReader::Refusal>(&image)) {
        throw NvError(*refusal == RomImageReader::Refusal::notAnObject
                          ? StHidDownloadError::hidFileNotExit
                          : StHidDownloadError::hidFileAnalyzFailed);
    }
    return std::get<VrlxRomWrap>(std::move(image));
}

void StHidDownload::checkImage(const VrlxRomWrap& image) {
    if (std::uint64_t{image.startAddr} + image.len > addressSpace) {
        throw NvError(StHidDownloadError::romFileNotMatch);
    }
    for (const VrlxRecordView record : image.datas) {
        if (record.data.size() > maxRecordBytes) {
            throw NvError(StHidDownloadError::writeRecordFailed, {.record = failedRecord(record)});
        }
        if (record.addr + std::uint64_t{record.data.size()} > addressSpace) {
            throw NvError(StHidDownloadError::romFileNotMatch);
        }
    }
}

void StHidDownload::eraseFlash(const Link& link, std::uint32_t addr, std::uint32_t len) {
    if (!acknowledged(link, HidPack::eraseFlash(addr, len))) {
        throw NvError(DeviceCommuniteError::earseFlashFailed, {.device = link.device});
    }
}

// External-flash download.

void StHidDownload::downloadBin(const Link& link, const HidFile& package, const Progress& progress) {
    const auto image = VrlxBinWrap::fromFile(package.romPath().binPath(HidDeviceType::exFlashBin));
    // Behind the header the last byte lies at 50 + len - 1; the device's addresses and lengths are 32-bit.
    if (!image || std::uint64_t{ExFlashHeader::size} + image->len > addressSpace - 1) {
        throw NvError(StHidDownloadError::romFileNotMatch);
    }
    if (!link.setTo(NvDeviceState::app)) {
        throw NvError(StHidDownloadError::rebootToAppFailed);
    }
    const auto header = HidUtils::readExFlashResult(link.handle(), 0, ExFlashHeader::size);
    const bool readable =
        header.outcome == HidExFlashRead::Outcome::data || header.outcome == HidExFlashRead::Outcome::gaveUp;
    if (readable &&
        Plinthkit::lessThenEqua(image->md5, Plinthkit::ByteView(header.bytes).subspan(ExFlashHeader::md5))) {
        return; // the flash already holds this image
    }
    const std::uint32_t offset = readable ? ExFlashHeader::size : 0;
    eraseExFlash(link, 0, offset + image->len);
    writeRecords(link, HidCommand::writeExFlash, image->datas, offset, progress);
    writeExFlashFinal(link, readable ? std::optional<Plinthkit::ByteView>(image->md5) : std::nullopt);
}

void StHidDownload::eraseExFlash(const Link& link, std::uint32_t addr, std::uint32_t len) {
    const auto timing = settings().get();
    // A busy flash refuses the erase and is asked again; a device that stopped answering is not asked for
    // every attempt.
    HidSilence silence;
    for (int attempt = 0; attempt < timing.exFlashEraseAttempts; ++attempt) {
        if (attempt > 0) {
            debugLine("device is busy");
        }
        if (HidUtils::isAck(silence.ask(HidPack::eraseExFlash(addr, len), link.handle()))) {
            return;
        }
        if (silence.reached() || !Plinthkit::Worker::pause(timing.exFlashErasePause)) {
            break; // silent, or told to stop
        }
    }
    throw NvError(DeviceCommuniteError::earseExFlashFailed, {.device = link.device});
}

void StHidDownload::writeExFlashFinal(const Link& link, std::optional<Plinthkit::ByteView> md5) {
    if (md5 && !acknowledged(link, HidPack::writeExFlash(ExFlashHeader::md5, *md5))) {
        throw NvError(StHidDownloadError::writeExFlashMd5Failed);
    }
    if (!acknowledged(link, HidPack::writeExFlashFinal())) {
        throw NvError(StHidDownloadError::writeExFlashFinalFailed);
    }
}

} // namespace NvKit
