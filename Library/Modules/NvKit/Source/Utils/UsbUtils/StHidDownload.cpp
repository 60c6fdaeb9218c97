#include "NvKit/Source/Utils/UsbUtils/StHidDownload.h"

#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Model/RomFile/HidFile.h"
#include "NvKit/Source/Model/RomFile/VrlxBinWrap.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"
#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"
#include "NvUsbKit/Source/Hid/Model/HidPack.h"
#include "NvUsbKit/Source/Hid/Utils/HidPackBaseUtils.h"
#include "Plinthkit/Source/CommonUtil/Thread.h"
#include "Plinthkit/Source/DataStruct/Guarded.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>

namespace NvKit {

using NvUsbKit::HidCommand;
using NvUsbKit::HidPack;
using NvUsbKit::HidPackBaseUtils;

namespace {

Plinthkit::Guarded<StHidDownloadSettings> current;

constexpr std::uint64_t addressSpace = std::uint64_t{1} << 32;
// A record travels as its 32-bit address followed by its bytes in one frame.
constexpr std::size_t maxRecordBytes = HidPack::maxPayloadSize - sizeof(std::uint32_t);

// Runs the rest of an operation and settles its promise: finished, or failed with what the body threw
// (an NvError, or anything unexpected, which must not escape a worker thread).
template <typename Body> void settle(QPromise<void>& promise, Body&& body) {
    try {
        body();
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}

QFuture<void> failedWith(std::exception_ptr error) {
    QPromise<void> promise;
    auto future = promise.future();
    promise.start();
    promise.setException(std::move(error));
    promise.finish();
    return future;
}

bool acknowledged(NvStHidDevice& device, const HidPack& request) {
    const auto reply = HidPackBaseUtils::read(request, device.handle());
    return reply && reply->isAck();
}

// The program-final request of this installation, built before anything is sent: without it a download
// could never leave the bootloader.
HidPack programFinalRequest() {
    const auto settings = InstallationSettings::fromMainBundle();
    const auto request = settings ? HidPack::writeProgramFinal(settings->programFinalTag) : std::nullopt;
    if (!request) {
        throw NvError(StHidDownloadError::writeProgramFinalFailed);
    }
    return *request;
}

std::shared_ptr<const HidFile> packageOf(const std::shared_ptr<const IRomFile>& rom) {
    auto package = std::dynamic_pointer_cast<const HidFile>(rom);
    if (!package) {
        throw NvError(StHidDownloadError::romFileNotMatch);
    }
    return package;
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

} // namespace

StHidDownloadSettings StHidDownload::settings() {
    return current.get();
}

void StHidDownload::setSettings(const StHidDownloadSettings& settings) {
    current.set(settings);
}

// Firmware download.

QFuture<void> StHidDownload::download(std::shared_ptr<NvStHidDevice> device,
                                      std::shared_ptr<const IRomFile> rom, Progress progress) {
    VrlxRomWrap image;
    std::optional<HidPack> finalRequest;
    try {
        const auto package = packageOf(rom);
        const HidDeviceType kind = device->mcuType();
        // Kind 1 is the DfuSe image of devices in DFU mode and 4 the external-flash image: neither is a
        // ROM image for a HID device.
        if (kind == HidDeviceType::stDfu || kind == HidDeviceType::exFlashBin) {
            throw NvError(StHidDownloadError::romFileNotMatch);
        }
        image = parseStHidRomfile(*package, kind);
        checkImage(image);
        finalRequest = programFinalRequest();
        if (!device->setTo(NvDeviceState::bootloader)) {
            throw NvError(DownloadError::rebootFailed, {.device = device});
        }
    } catch (...) {
        return failedWith(std::current_exception());
    }

    auto promise = std::make_shared<QPromise<void>>();
    auto future = promise->future();
    promise->start();
    Plinthkit::Thread::asycnOnChild([device = std::move(device), image = std::move(image),
                                     finalRequest = std::move(*finalRequest), progress = std::move(progress),
                                     promise] {
        settle(*promise, [&] {
            eraseFlash(*device, image.startAddr, image.len);
            writeRecords(*device, HidCommand::writeFlash, image.datas, 0, progress);
            if (!acknowledged(*device, finalRequest)) {
                throw NvError(StHidDownloadError::writeProgramFinalFailed);
            }
            if (!device->setTo(NvDeviceState::app)) {
                throw NvError(DownloadError::rebootFailed, {.device = device});
            }
        });
    });
    return future;
}

VrlxRomWrap StHidDownload::parseStHidRomfile(const HidFile& romfile, HidDeviceType type) {
    QFile file(romfile.romPath().binPath(type));
    if (!file.open(QIODevice::ReadOnly)) {
        throw NvError(StHidDownloadError::hidFileNotExit);
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw NvError(StHidDownloadError::hidFileNotExit);
    }
    auto image = VrlxRomWrap::fromJson(document.object());
    if (!image) {
        throw NvError(StHidDownloadError::hidFileAnalyzFailed);
    }
    return std::move(*image);
}

void StHidDownload::checkImage(const VrlxRomWrap& image) {
    if (std::uint64_t{image.startAddr} + image.len > addressSpace) {
        throw NvError(StHidDownloadError::romFileNotMatch);
    }
    for (const VrlxRecard& record : image.datas) {
        if (record.data.size() > maxRecordBytes) {
            throw NvError(StHidDownloadError::writeRecordFailed,
                          {.record = std::make_shared<const VrlxRecard>(record)});
        }
        if (record.addr + std::uint64_t{record.data.size()} > addressSpace) {
            throw NvError(StHidDownloadError::romFileNotMatch);
        }
    }
}

void StHidDownload::eraseFlash(NvStHidDevice& device, std::uint32_t addr, std::uint32_t len) {
    if (!acknowledged(device, HidPack::eraseFlash(addr, len))) {
        throw NvError(DeviceCommuniteError::earseFlashFailed, {.device = device.shared_from_this()});
    }
}

void StHidDownload::writeRecords(NvStHidDevice& device, HidCommand command,
                                 const std::vector<VrlxRecard>& records, std::uint32_t offset,
                                 const Progress& progress) {
    const auto count = static_cast<double>(records.size());
    for (const VrlxRecard& record : records) {
        const auto addr = static_cast<std::uint32_t>(record.addr + offset);
        const HidPack request = command == HidCommand::writeExFlash ? HidPack::writeExFlash(addr, record.data)
                                                                    : HidPack::writeFlash(addr, record.data);
        if (!acknowledged(device, request)) {
            throw NvError(StHidDownloadError::writeRecordFailed,
                          {.record = std::make_shared<const VrlxRecard>(record)});
        }
        report(progress, static_cast<double>(record.index) / count * 100.0);
    }
    debugLine("下载完成");
    report(progress, 100.0);
}

// External-flash download.

QFuture<void> StHidDownload::downloadBin(std::shared_ptr<NvStHidDevice> device,
                                         std::shared_ptr<const IRomFile> rom, Progress progress) {
    std::optional<VrlxBinWrap> image;
    try {
        const auto package = packageOf(rom);
        image = VrlxBinWrap::fromFile(package->romPath().binPath(HidDeviceType::exFlashBin));
        // Behind the header the last byte lies at 50 + len - 1; the device's addresses and lengths are
        // 32-bit.
        if (!image || std::uint64_t{ExFlashHeader::size} + image->len > addressSpace - 1) {
            throw NvError(StHidDownloadError::romFileNotMatch);
        }
        if (!device->setTo(NvDeviceState::app)) {
            throw NvError(StHidDownloadError::rebootToAppFailed);
        }
    } catch (...) {
        return failedWith(std::current_exception());
    }

    auto promise = std::make_shared<QPromise<void>>();
    auto future = promise->future();
    promise->start();
    Plinthkit::Thread::asycnOnChild([device = std::move(device), image = std::move(*image),
                                     progress = std::move(progress), promise] {
        settle(*promise, [&] {
            const auto header = HidUtils::readExFlashResult(device->handle(), 0, ExFlashHeader::size);
            const bool readable = header.outcome == HidExFlashRead::Outcome::data ||
                                  header.outcome == HidExFlashRead::Outcome::gaveUp;
            if (readable && Plinthkit::lessThenEqua(
                                image.md5, Plinthkit::ByteView(header.bytes).subspan(ExFlashHeader::md5))) {
                return; // the flash already holds this image
            }
            const std::uint32_t offset = readable ? ExFlashHeader::size : 0;
            eraseExFlash(*device, 0, offset + image.len);
            writeRecords(*device, HidCommand::writeExFlash, image.datas, offset, progress);
            writeExFlashFinal(*device,
                              readable ? std::optional<Plinthkit::ByteView>(image.md5) : std::nullopt);
        });
    });
    return future;
}

void StHidDownload::eraseExFlash(NvStHidDevice& device, std::uint32_t addr, std::uint32_t len) {
    const auto timing = settings();
    for (int attempt = 0; attempt < timing.exFlashEraseAttempts; ++attempt) {
        if (attempt > 0) {
            debugLine("device is busy");
        }
        if (acknowledged(device, HidPack::eraseExFlash(addr, len))) {
            return;
        }
        std::this_thread::sleep_for(timing.exFlashErasePause);
    }
    throw NvError(DeviceCommuniteError::earseExFlashFailed, {.device = device.shared_from_this()});
}

void StHidDownload::writeExFlashFinal(NvStHidDevice& device, std::optional<Plinthkit::ByteView> md5) {
    if (md5 && !acknowledged(device, HidPack::writeExFlash(ExFlashHeader::md5, *md5))) {
        throw NvError(StHidDownloadError::writeExFlashMd5Failed);
    }
    if (!acknowledged(device, HidPack::writeExFlashFinal())) {
        throw NvError(StHidDownloadError::writeExFlashFinalFailed);
    }
}

} // namespace NvKit
