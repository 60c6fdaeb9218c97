/*
 * Implements the base device. Every field getter and setter goes through lockedRead or lockedWrite
 * under the one device mutex. The picture list is built on first read from twelve default slots.
 * Each transfer operation the base does not provide writes a debug line and returns a future that
 * is already failed, or one with no picture. setToFuture queues the virtual setTo on the device
 * worker through perform, and generateImageData checks the display size and the slot before it
 * packs a picture with ImageDrawUtils.
 */
#include "NvKit/Source/Model/Device/NvIDevice.h"

#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/ImageDrawUtils.h"
#include "Plinthkit/Source/CommonUtil/ReadyFuture.h"

#include <QDebug>
#include <cmath>

namespace NvKit {

namespace {

// The future is finished before it is returned and nothing is queued on the worker, yet callers
// see the failure through the same future path as a failed run.
template <typename T> QFuture<T> failed(NvError error) {
    return QtFuture::makeExceptionalFuture<T>(error);
}

} // namespace

NvIDevice::NvIDevice(int modelId, QString path, QSizeF lcdSize, QString modelName, QString name,
                     unsigned companyId, HidDeviceType mcuType, NvDeviceFunction functionType,
                     NvDeviceMaxMinParameter maxMinParameter)
    : lcd(lcdSize)
    , mcu(mcuType)
    , model(modelId)
    , modelText(std::move(modelName))
    , nameText(std::move(name))
    , pathText(std::move(path))
    , company(companyId)
    , functions(functionType)
    , limits(maxMinParameter)
    , worker("Nv " + pathText.toStdString()) {}

std::vector<DisplayItemPtr> NvIDevice::defaultPictures() {
    // The names are used as they stand as the slot names; names[0] becomes slot 1.
    static const char* const names[defaultPictureCount] = {
        "Logo for power on",          "Detecting coil",           "Coil resistance too low",
        "Coil resistance too height", "Coil not found",           "Coil short",
        "Warning for over time",      "Warning for Locked",       "Warning for Unlocked",
        "Logo for power off",         "Warning for low battaery", "Logo for power low power",
    };
    std::vector<DisplayItemPtr> slotList;
    slotList.reserve(defaultPictureCount);
    for (int i = 0; i < defaultPictureCount; ++i) {
        // Slot numbers run from 1 to 12 while positions in the vector run from 0; each slot starts
        // without a picture.
        slotList.push_back(std::make_shared<DisplayItem>(i + 1, QString::fromLatin1(names[i])));
    }
    return slotList;
}

int NvIDevice::pictureCount() const {
    return lockedRead(count);
}

void NvIDevice::setPictureCount(int pictureCount) {
    lockedWrite(count, pictureCount);
}

QSizeF NvIDevice::lcdSize() const {
    return lockedRead(lcd);
}

void NvIDevice::setLcdSize(QSizeF size) {
    lockedWrite(lcd, size);
}

std::vector<DisplayItemPtr> NvIDevice::pictures() const {
    std::lock_guard lock(mutex);
    // The lazy fill happens under the lock, so two first readers cannot each build a list; mutable
    // lets this const read store it.
    if (!slotList) {
        slotList = defaultPictures();
    }
    // The vector is copied, but its items are shared pointers, so a change made to an item
    // (setCvImage) shows in every copy; adding or removing slots needs setPictures.
    return *slotList;
}

void NvIDevice::setPictures(std::vector<DisplayItemPtr> pictures) {
    // An empty vector is stored as a value, so the default slots are not brought back afterwards.
    lockedWrite(slotList, std::move(pictures));
}

UsbType NvIDevice::usbType() const {
    qDebug() << "Subclass must override";
    return UsbType::unKnow;
}

HidDeviceType NvIDevice::mcuType() const {
    return lockedRead(mcu);
}

void NvIDevice::setMcuType(HidDeviceType type) {
    lockedWrite(mcu, type);
}

int NvIDevice::modelId() const {
    return lockedRead(model);
}

void NvIDevice::setModelId(int modelId) {
    lockedWrite(model, modelId);
}

QString NvIDevice::modelName() const {
    return lockedRead(modelText);
}

void NvIDevice::setModelName(QString modelName) {
    lockedWrite(modelText, std::move(modelName));
}

QString NvIDevice::name() const {
    return lockedRead(nameText);
}

void NvIDevice::setName(QString name) {
    lockedWrite(nameText, std::move(name));
}

QString NvIDevice::path() const {
    return lockedRead(pathText);
}

void NvIDevice::setPath(QString path) {
    lockedWrite(pathText, std::move(path));
}

int NvIDevice::maxPower() const {
    // Reads through the virtual maxMinParameter, so a kind that overrides it supplies the limits.
    return maxMinParameter().maxPower;
}

int NvIDevice::minPower() const {
    return maxMinParameter().minPower;
}

unsigned NvIDevice::companyId() const {
    return lockedRead(company);
}

void NvIDevice::setCompanyId(unsigned companyId) {
    lockedWrite(company, companyId);
}

std::shared_ptr<Parameter> NvIDevice::parameter() const {
    return lockedRead(parameterRecord);
}

void NvIDevice::setParameter(std::shared_ptr<Parameter> parameter) {
    lockedWrite(parameterRecord, std::move(parameter));
}

NvDeviceFunction NvIDevice::functionType() const {
    return lockedRead(functions);
}

void NvIDevice::setFunctionType(NvDeviceFunction functionType) {
    lockedWrite(functions, functionType);
}

NvDeviceMaxMinParameter NvIDevice::maxMinParameter() const {
    return lockedRead(limits);
}

void NvIDevice::setMaxMinParameter(NvDeviceMaxMinParameter maxMinParameter) {
    lockedWrite(limits, maxMinParameter);
}

std::vector<DisplayItemPtr> NvIDevice::activePictures() const {
    std::vector<DisplayItemPtr> slotList = pictures();
    const int count = pictureCount();
    // A negative count yields no slots; for example, a count of 5 with 12 slots gives the first 5,
    // and a count of 20 with 12 slots gives all 12.
    if (count < 0) {
        return {};
    }
    // count is non-negative here, so the cast keeps its value.
    if (static_cast<std::size_t>(count) < slotList.size()) {
        slotList.resize(static_cast<std::size_t>(count));
    }
    return slotList;
}

void NvIDevice::reportNotProvided(const char* operation) {
    // noquote prints the operation name without quotation marks.
    qDebug().noquote() << operation << ": Subclass must implement this method";
}

QFuture<void> NvIDevice::download(std::shared_ptr<const IRomFile>, Progress) {
    reportNotProvided("download");
    return failed<void>(StHidDownloadError::romFileNotMatch);
}

QFuture<void> NvIDevice::downloadBin(std::shared_ptr<const IRomFile>, Progress) {
    reportNotProvided("downloadBin");
    return failed<void>(StHidDownloadError::romFileNotMatch);
}

QFuture<void> NvIDevice::writeImage() {
    reportNotProvided("writeImage");
    return failed<void>(StHidImageHandleError::writeFinalFailed);
}

QFuture<void> NvIDevice::readImage() {
    reportNotProvided("readImage");
    return failed<void>(StHidImageHandleError::readImageError);
}

QFuture<std::optional<QImage>> NvIDevice::readImage(int) {
    reportNotProvided("readImage(index)");
    // The only unprovided operation that does not fail: it resolves at once with no picture.
    return Plinthkit::readyFuture(std::optional<QImage>());
}

QFuture<void> NvIDevice::writeParas(std::shared_ptr<const Parameter>) {
    reportNotProvided("writeParas");
    return failed<void>(StHidParameterHandleError::writeParameterStartFailed);
}

QFuture<std::shared_ptr<Parameter>> NvIDevice::readParas() {
    reportNotProvided("readParas");
    return failed<std::shared_ptr<Parameter>>(DeviceCommuniteError::readParameterFailed);
}

bool NvIDevice::setTo(NvDeviceState) {
    reportNotProvided("setTo");
    return false;
}

QFuture<void> NvIDevice::setToFuture(NvDeviceState state) {
    return perform([this, state] {
        if (!setTo(state)) {
            // Thrown inside the worker body, so the returned future fails with it; the lock gives
            // a null device when no shared_ptr holds this object.
            throw NvError(DownloadError::rebootFailed, {.device = weak_from_this().lock()});
        }
    });
}

std::optional<Plinthkit::Bytes> NvIDevice::generateImageData(int index) const {
    const QSizeF size = lcdSize();
    const auto side = [](double value) -> std::optional<int> {
        // Accepts 0 up to just below 1025 and truncates: 128.7 gives 128 and 1024.5 gives 1024,
        // while 1025, negatives, NaN and infinities give no value.
        if (!std::isfinite(value) || value < 0 || value >= maxLcdSide + 1) {
            return std::nullopt;
        }
        return static_cast<int>(value);
    };
    const auto width = side(size.width());
    const auto height = side(size.height());
    if (!width || !height) {
        return std::nullopt;
    }
    const std::vector<DisplayItemPtr> slotList = pictures();
    // index is a position in pictures(), not the slot's own number: index 0 is the slot numbered
    // 1.
    if (index < 0 || static_cast<std::size_t>(index) >= slotList.size() ||
        !slotList[static_cast<std::size_t>(index)]) {
        return std::nullopt;
    }
    const std::shared_ptr<NvCvImage> picture = slotList[static_cast<std::size_t>(index)]->cvImage();
    if (!picture) {
        return std::nullopt;
    }
    return ImageDrawUtils::packImage(*picture, *width, *height);
}

QString NvIDevice::description() const {
    return QStringLiteral("type = %1, model id = %2, model name = %3, name = %4")
        .arg(toString(usbType()), QString::number(modelId()), modelName(), name());
}

bool NvIDevice::isEqual(const NvIDevice* other) const {
    if (!other) {
        return false;
    }
    if (other == this) {
        return true;
    }
    // Each side is read under its own device's lock; the device kinds override this with rules of
    // their own.
    return other->modelId() == modelId() && other->path() == path();
}

} // namespace NvKit
