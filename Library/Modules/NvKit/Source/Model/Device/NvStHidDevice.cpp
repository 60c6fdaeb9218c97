/*
 * Drives an ST HID device through HID request and reply exchanges on one handle, which is guarded
 * by handleLock and replaced whenever the device is reopened. A mode switch sends a reset pack,
 * closes the handle, then polls the HID enumeration for the same path until a device answering in
 * the target state can be opened. Downloads hand StHidDownload a Link built from the handle getter
 * and setTo, so the download can switch modes itself. Picture read rebuilds the slot list from the
 * device's names before it reads the stream. Picture write packs the active slots into 56-byte
 * sections, and parameters are read part by part or written between a start and an end exchange.
 */
#include "NvKit/Source/Model/Device/NvStHidDevice.h"

#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Model/RomFile/HidFile.h"
#include "NvKit/Source/Utils/ImageDrawUtils.h"
#include "NvKit/Source/Utils/LogUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"
#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"
#include "NvKit/Source/Utils/UsbUtils/ParameterWire.h"
#include "NvKit/Source/Utils/UsbUtils/StHidDownload.h"
#include "NvUsbKit/Source/Hid/Utils/HidPackBaseUtils.h"
#include "NvUsbKit/Source/Model/UsbIdentify.h"
#include "Plinthkit/Source/CommonUtil/Worker.h"

#include <QDebug>
#include <cmath>
#include <mutex>

namespace NvKit {

using NvUsbKit::HidCommand;
using NvUsbKit::HidPack;
using NvUsbKit::HidPackBaseUtils;
using Plinthkit::Bytes;
using Plinthkit::ByteView;

// Picture stream, as read: every slot's page-packed picture in slot order, W x H / 8 bytes each, each
// byte bit-reversed (on the wire the most significant bit is the top row of its page). The device
// sends it in blocks: reply 08/index with one lead byte and then stream bytes, answered by 08/FF [AA]
// until a reply 08/FF ends it. Written the same way, bit-reversed, in sections of 56 bytes:
// 07/00 [section number (low byte), data...], then 07/FF to finish.
namespace {

// Used by description(); unknow and any value outside the switch give "unknow".
QString stateName(NvDeviceState state) {
    switch (state) {
    case NvDeviceState::bootloader:
        return QStringLiteral("bootloader");
    case NvDeviceState::app:
        return QStringLiteral("app");
    case NvDeviceState::unknow:
        break;
    }
    return QStringLiteral("unknow");
}

std::shared_ptr<const HidFile> packageOf(const std::shared_ptr<const IRomFile>& rom) {
    // A null rom also gives null here, so both it and a rom of another kind fail with
    // romFileNotMatch; the exception is thrown inside perform and so fails the returned future.
    auto package = std::dynamic_pointer_cast<const HidFile>(rom);
    if (!package) {
        throw NvError(StHidDownloadError::romFileNotMatch);
    }
    return package;
}

} // namespace

NvStHidDevice::NvStHidDevice(NvUsbKit::HidHandlePtr handle, NvDeviceState state, int modelId, QString path,
                             QSizeF lcdSize, QString modelName, QString name, unsigned companyId,
                             HidDeviceType mcuType, NvDeviceFunction functionType,
                             NvDeviceMaxMinParameter maxMinParamerter)
    : NvIDevice(modelId, std::move(path), lcdSize, std::move(modelName), std::move(name), companyId, mcuType,
                functionType, maxMinParamerter)
    , handle_(std::move(handle))
    , state_(state) {}

// Closing in the destructor makes sure a handle still held is not left open once the device goes.
NvStHidDevice::~NvStHidDevice() {
    closeHandle();
}

Plinthkit::Setting<NvStHidDeviceSettings>& NvStHidDevice::settings() {
    // Allocated once on first call and never deleted; every device reads the same settings object.
    static auto* setting = new Plinthkit::Setting<NvStHidDeviceSettings>();
    return *setting;
}

NvUsbKit::HidHandlePtr NvStHidDevice::handle() const {
    // A copy of the handle as held now; it is null after closeHandle until refreashHandle stores a
    // new one.
    std::lock_guard lock(handleLock);
    return handle_;
}

void NvStHidDevice::closeHandle() {
    NvUsbKit::HidHandlePtr closing;
    {
        std::lock_guard lock(handleLock);
        // The handle is taken out under the lock and closed after the lock is released, so close
        // does not run under handleLock; a concurrent handle() sees null. The explicit null keeps
        // the field empty whatever the moved-from state is.
        closing = std::move(handle_);
        handle_ = nullptr;
    }
    HidPackBaseUtils::close(closing);
}

NvDeviceState NvStHidDevice::state() const {
    return state_.load();
}

bool NvStHidDevice::isRebooting() const {
    return rebooting.load();
}

UsbType NvStHidDevice::usbType() const {
    return UsbType::hid;
}

QString NvStHidDevice::description() const {
    return NvIDevice::description() + QStringLiteral(", state = ") + stateName(state());
}

bool NvStHidDevice::isEqual(const NvIDevice* other) const {
    const auto* hid = dynamic_cast<const NvStHidDevice*>(other);
    if (hid == nullptr) {
        return false;
    }
    // Only another ST HID device can match, and only by identity or path; unlike the base rule,
    // model ids are not compared.
    return hid == this || hid->path() == path();
}

// Mode switch.

bool NvStHidDevice::setTo(NvDeviceState target) {
    if (target == NvDeviceState::unknow) {
        return false;
    }
    // A device already in the target mode is not reset.
    if (HidUtils::getState(handle()) == target) {
        return true;
    }
    // Set before the reset goes out, so isRebooting() is true for the whole switch; every return
    // path below clears it.
    rebooting = true;
    const HidPack& reset =
        target == NvDeviceState::app ? HidPack::resetDeviceToApp() : HidPack::resetDeviceToBootloader();
    if (!HidPackBaseUtils::write(reset, handle())) {
        rebooting = false;
        return false;
    }
    // The device leaves the bus now; the handle cannot be used again.
    closeHandle();

    // Whatever the stored state says, the device has to be seen again before it counts as switched. One
    // that is back at its path but does not answer would cost a read time-out at every poll.
    const NvStHidDeviceSettings timing = settings().get();
    // One silence tracker spans all polls, so a device that keeps failing to answer ends the wait
    // early.
    HidSilence silence;
    bool back = false;
    // At most rebootPolls lookups, each one after rebootPollPause; the loop also stops as soon as
    // the device is back or silence is reached.
    for (int poll = 0; poll < timing.rebootPolls && !back && !silence.reached(); ++poll) {
        if (!Plinthkit::Worker::pause(timing.rebootPollPause)) {
            break; // told to stop: the device is not looked for any more
        }
        back = refreashHandle(target, silence);
    }
    rebooting = false;
    if (!back) {
        return false;
    }
    // Model, product name, functions and display size are only read after a switch to the
    // application.
    if (target == NvDeviceState::app) {
        refreshAppFacts();
    }
    return true;
}

// Opens each enumerated device at this path and keeps the first that reports the target state,
// storing its handle and state; any candidate that is opened but does not match is closed before
// the next one is tried.
bool NvStHidDevice::refreashHandle(NvDeviceState to, HidSilence& silence) {
    const std::string wanted = path().toStdString();
    for (const auto& info : HidPackBaseUtils::enumHid(NvUsbKit::UsbDefination::stHidIdentify)) {
        if (info.path != wanted) {
            continue;
        }
        auto candidate = HidPackBaseUtils::open(info.path);
        if (candidate == nullptr) {
            continue;
        }
        if (HidUtils::getState(candidate, silence) == to) {
            {
                std::lock_guard lock(handleLock);
                handle_ = std::move(candidate);
            }
            state_ = to;
            return true;
        }
        HidPackBaseUtils::close(candidate);
    }
    return false;
}

void NvStHidDevice::refreshAppFacts() {
    const auto h = handle();
    // A missing or empty text keeps what the device said before.
    if (const auto modelText = HidUtils::getDeviceModelName(h); modelText && !modelText->isEmpty()) {
        setModelName(*modelText);
    }
    if (const auto productText = HidUtils::getDeviceProductName(h); productText && !productText->isEmpty()) {
        setName(*productText);
    }
    const auto reply = HidPackBaseUtils::read(HidPack::readDeviceSupportFunction(), h);
    const auto functions = reply ? NvDeviceFunction::fromData(reply->data()) : std::nullopt;
    // Functions that cannot be read count as none; the display size is only asked for when the
    // display function is present, and a failed size read stores 0 x 0, which makes
    // bytesPerPicture() zero.
    setFunctionType(functions.value_or(NvDeviceFunction::allFalse()));
    if (functions && functions->display) {
        setLcdSize(HidUtils::getDeviceLcdSize(h).value_or(QSizeF(0, 0)));
    }
}

// Downloads.

StHidDownload::Link NvStHidDevice::downloadLink() {
    // The getter asks handle() anew on every call, so the download always uses whatever handle
    // setTo reopened; the third member keeps the device alive for the run.
    return {[this] { return handle(); }, [this](NvDeviceState state) { return setTo(state); },
            weak_from_this().lock()};
}

QFuture<void> NvStHidDevice::download(std::shared_ptr<const IRomFile> rom, Progress progress) {
    return perform([this, rom = std::move(rom), progress = std::move(progress)] {
        const auto package = packageOf(rom);
        std::string why;
        const auto installation = InstallationSettings::fromMainBundle(&why);
        // A missing installation only logs a warning; the download is still called with it.
        if (!installation) {
            qWarning().noquote() << "firmware cannot be written:" << QString::fromStdString(why);
        }
        StHidDownload::download(downloadLink(), *package, mcuType(), installation, progress);
    });
}

QFuture<void> NvStHidDevice::downloadBin(std::shared_ptr<const IRomFile> rom, Progress progress) {
    return perform([this, rom = std::move(rom), progress = std::move(progress)] {
        StHidDownload::downloadBin(downloadLink(), *packageOf(rom), progress);
    });
}

// Picture read.

std::size_t NvStHidDevice::bytesPerPicture() const {
    // A side outside 0 to HidUtils::maxLcdSide counts as 0, so the product is 0; for example, 128
    // x 64 gives 8192 / 8 = 1024 bytes.
    const QSizeF size = lcdSize();
    const auto side = [](double value) -> std::size_t {
        if (!std::isfinite(value) || value < 0 || value > HidUtils::maxLcdSide) {
            return 0;
        }
        return static_cast<std::size_t>(value);
    };
    return side(size.width()) * side(size.height()) / 8;
}

QFuture<void> NvStHidDevice::readImage() {
    return perform([this] { readImageBody(); });
}

void NvStHidDevice::readImageBody() {
    const QStringList names = HidUtils::readImageName(handle());
    std::vector<DisplayItemPtr> items;
    items.reserve(static_cast<std::size_t>(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        items.push_back(std::make_shared<DisplayItem>(static_cast<int>(i) + 1, names[i]));
    }
    // The device's names decide the slots, numbered from 1; the count is set to match, so
    // activePictures() returns exactly these items in saveImage.
    setPictures(items);
    setPictureCount(static_cast<int>(items.size()));

    const std::size_t per = bytesPerPicture();
    // The expected length is the picture length times the slot count: 12 slots of 1024 bytes give
    // 12288.
    const Bytes stream = readAllImageData(per * items.size());
    saveImage(stream, per);
}

Bytes NvStHidDevice::readAllImageData(std::size_t expected) {
    const auto h = handle();
    Bytes stream;
    for (bool first = true;; first = false) {
        // Only the first request is marked first; a reply that neither ends the stream nor carries
        // data counts as a failure.
        const auto step = HidUtils::readImage(h, first, 0);
        if (!step || (!step->end && step->data.empty())) {
            throw NvError(StHidImageHandleError::readImageError);
        }
        if (step->end) {
            break;
        }
        Plinthkit::append(stream, ByteView(step->data));
        // More than the items can take: a stream that does not end is cut off here.
        if (stream.size() > expected) {
            throw NvError(DeviceCommuniteError::imageDataCountError);
        }
    }
    // Bytes are bit-reversed only after the whole stream is in, as the picture stream format
    // requires.
    return Plinthkit::revertDataByte(stream);
}

void NvStHidDevice::saveImage(ByteView stream, std::size_t perPicture) {
    const auto items = activePictures();
    // The stream must fill every active slot exactly; with 1024-byte pictures and 12 slots,
    // anything but 12288 bytes fails before any slot is changed.
    if (stream.size() != perPicture * items.size()) {
        throw NvError(DeviceCommuniteError::imageDataCountError);
    }
    const QSizeF size = lcdSize();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QImage image = ImageDrawUtils::drawImage(stream.subspan(i * perPicture, perPicture), size);
        auto picture = image.isNull() ? nullptr : NvCvImage::fromImage(image);
        if (!picture) {
            LogUtils::log(QStringLiteral("Read image from device failed"));
            throw NvError(DeviceCommuniteError::readImageError,
                          {.device = shared_from_this(), .index = static_cast<int>(i)});
        }
        // The items are shared with pictures(), so slots set before a later failure keep their new
        // pictures.
        items[i]->setCvImage(std::move(picture));
    }
}

// Picture write.

QFuture<void> NvStHidDevice::writeImage() {
    return perform([this] { write(readImageData()); });
}

Bytes NvStHidDevice::readImageData() const {
    const auto items = activePictures();
    // With no active slots the stream is empty and no size check is needed.
    if (!items.empty() && bytesPerPicture() == 0) {
        // A display without pixels has no picture format to pack into.
        throw NvError(StHidImageHandleError::readImageDataFromFileFailed);
    }
    Bytes stream;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto data = generateImageData(static_cast<int>(i));
        if (!data) {
            throw NvError(StHidImageHandleError::readImageDataFromFileFailed);
        }
        Plinthkit::append(stream, ByteView(*data));
    }
    // Reversed as a whole, matching the bit order that readAllImageData undoes.
    return Plinthkit::revertDataByte(stream);
}

void NvStHidDevice::write(ByteView imageData) {
    const auto h = handle();
    int section = 0;
    // Each 56-byte piece is one section: 12288 bytes give 220 sections numbered 0 to 219, the last
    // one carrying 24 bytes.
    for (const ByteView piece : Plinthkit::chunks(imageData, pictureSectionSize)) {
        const auto request = HidPack::writePicture(0, section, piece);
        // A pack that cannot be built and a reply that is not an acknowledgement both fail with
        // the number of the section that failed.
        if (!request || !HidUtils::isAck(HidPackBaseUtils::read(*request, h))) {
            throw NvError(StHidImageHandleError::writeImageError, {.section = section, .index = 0});
        }
        ++section;
    }
    // The final exchange is sent only after every section is acknowledged.
    if (!HidUtils::isAck(HidPackBaseUtils::read(HidPack::writePictureFinal(), h))) {
        throw NvError(StHidImageHandleError::writeFinalFailed);
    }
}

// Parameter read.

QFuture<std::shared_ptr<Parameter>> NvStHidDevice::readParas() {
    return perform([this] { return readParasBody(); });
}

std::shared_ptr<Parameter> NvStHidDevice::readParasBody() {
    const auto h = handle();
    const auto need = [](auto value) {
        if (!value) {
            throw NvError(DeviceCommuniteError::readParameterFailed);
        }
        return *std::move(value);
    };
    // A missing reply becomes no value, so need reports it as readParameterFailed just like a
    // reply that does not parse.
    const auto read = [&h](const HidPack& request, auto parse) -> decltype(parse(ByteView{})) {
        const auto reply = HidPackBaseUtils::read(request, h);
        return reply ? parse(reply->data()) : std::nullopt;
    };
    // The parts are read in this order and the first missing one ends the read; a Parameter is
    // built only when every part came back.
    const auto tcr = need(read(HidPack::readTcr(), ParameterWire::tcr));
    const auto power = need(read(HidPack::readPower(), ParameterWire::power));
    const auto light = need(read(HidPack::readLcdLight(), ParameterWire::lcdLight));
    auto powerLine = need(read(HidPack::readPowerLine(), ParameterWire::powerLine));
    auto temperatureLine = need(HidUtils::getTempLine(h));
    auto temperatureLine2 = need(HidUtils::getTempLine2(h));
    auto temperatureLine3 = need(HidUtils::getTempLine3(h));
    auto voltageLine = need(HidUtils::getVoltageLine(h));
    return std::make_shared<Parameter>(tcr.m1, tcr.m2, tcr.ni, tcr.ti, tcr.ss, power.m1, power.m2, power.ni,
                                       power.ti, power.ss, light, std::move(powerLine),
                                       std::move(temperatureLine), std::move(temperatureLine2),
                                       std::move(temperatureLine3), std::move(voltageLine));
}

// Parameter write.

QFuture<void> NvStHidDevice::writeParas(std::shared_ptr<const Parameter> parameter) {
    return perform([this, parameter = std::move(parameter)] {
        // A null record fails before anything is sent to the device.
        if (!parameter) {
            throw NvError(StHidParameterHandleError::writeParameterStartFailed);
        }
        writeParasBody(*parameter);
    });
}

bool NvStHidDevice::writeParasStart() {
    const auto h = handle();
    const int sends = settings().get().parameterStartSends;
    // A device that is not ready refuses the start and is asked again at once; one that stopped
    // answering is not asked for every one of the sends.
    HidSilence silence;
    for (int send = 0; send < sends && !silence.reached(); ++send) {
        // An unsupported reply counts as the start taken; with parameterStartSends of 3 the start
        // is asked for at most three times.
        if (HidUtils::isAckOrUnsupported(silence.ask(HidPack::writeParameterStart(), h))) {
            return true;
        }
    }
    return false;
}

void NvStHidDevice::writeParasBody(const Parameter& parameter) {
    const auto step = [](bool done, StHidParameterHandleError error) {
        if (!done) {
            throw NvError(error);
        }
    };
    // Nothing is changed on the device unless it took the start; after it, the first failing step ends
    // the write without the parameter end.
    step(writeParasStart(), StHidParameterHandleError::writeParameterStartFailed);
    const auto h = handle();
    const auto& tcr = parameter.tcrValue;
    const auto& power = parameter.powerValue;
    step(HidUtils::writePowerLine(parameter.powerLine, h), StHidParameterHandleError::writePowerLineFailed);
    // There is no error of its own for the voltage curve.
    step(HidUtils::writeVoltageLine(parameter.voltageLine, h),
         StHidParameterHandleError::writePowerLineFailed);
    step(HidUtils::writeTempLine(parameter.temperatureLine, h),
         StHidParameterHandleError::writeTemperatureLineFailed);
    step(HidUtils::writeTempLine2(parameter.temperatureLine2, h),
         StHidParameterHandleError::writeTemperatureLineFailed);
    step(HidUtils::writeTempLine3(parameter.temperatureLine3, h),
         StHidParameterHandleError::writeTemperatureLineFailed);
    step(HidUtils::writeTcr(tcr.ni, tcr.ti, tcr.ss, tcr.m1, tcr.m2, h),
         StHidParameterHandleError::writeTcrFailed);
    step(HidUtils::writePower(power.ni, power.ti, power.ss, power.m1, power.m2, h),
         StHidParameterHandleError::writePowerFailed);
    step(HidUtils::writeLcdLight(parameter.lcdLigth, h), StHidParameterHandleError::writeLcdLightFailed);
    // The end is sent only when every part was written.
    step(HidUtils::writeParameterEnd(h), StHidParameterHandleError::writeParameterEndFailed);
}

} // namespace NvKit
