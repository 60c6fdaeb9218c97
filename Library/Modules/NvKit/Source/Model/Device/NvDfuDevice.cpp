/*
 * A device in USB DFU mode. It is built from one line of a DFU listing, and each call to its model
 * accessors looks up the DevicesInfos entry for its model id to get LCD size, names, power limits,
 * flash addresses and write permissions. Each transfer runs through perform and throws NvError on
 * failure. Pictures go to flash as one block that starts at imgAddress, with one slot per active
 * picture spaced imgOffset bytes apart. Parameters are a single block of parameterBlockLength
 * bytes at paraAddress.
 */
#include "NvKit/Source/Model/Device/NvDfuDevice.h"

#include "NvKit/Source/Model/Device/DevicesInfos.h"
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Model/RomFile/IRomFile.h"
#include "NvKit/Source/Utils/ImageDrawUtils.h"
#include "NvKit/Source/Utils/LogUtils.h"
#include "NvKit/Source/Utils/UsbUtils/DfuUtils.h"
#include "Plinthkit/Source/CommonUtil/Digits.h"

#include <QFile>
#include <climits>
#include <cmath>

namespace NvKit {

namespace {

// A hexadecimal number of at most 16 digits.
std::optional<std::uint64_t> hexNumber(const QString& text) {
    // Longer texts are refused before conversion: 16 hexadecimal digits are exactly 64 bits.
    if (text.size() > 16) {
        return std::nullopt;
    }
    return Plinthkit::fromDigits<std::uint64_t>(text.toUtf8().toStdString(), 16);
}

// The capabilities given to every DFU-mode device built from a listing line: display, TCR
// parameter, temperature line and power line. The other four flags stay false.
NvDeviceFunction dfuFunctions() {
    NvDeviceFunction functions;
    functions.display = true;
    functions.tcrParameter = true;
    functions.temperatureLine = true;
    functions.powerLine = true;
    return functions;
}

} // namespace

// The base receives HID type stDfu and the default limits. The accessors below read names, LCD
// size and power limits from the description file instead.
NvDfuDevice::NvDfuDevice(int modelId, QString path, QString serial, QString describe, QString devNum,
                         NvDeviceFunction functionType)
    : NvIDevice(modelId, std::move(path), QSizeF(128, 64), QString(), QString(), 0, HidDeviceType::stDfu,
                functionType, NvDeviceMaxMinParameter::defaultValue())
    , serialText(std::move(serial))
    , describeText(std::move(describe))
    , devNumText(std::move(devNum)) {}

// Returns null when the line does not match the listing pattern, or when its "ver" capture is not
// a hexadecimal number of at most 16 digits. The whole matched text is kept as the describe text.
std::shared_ptr<NvDfuDevice> NvDfuDevice::fromLine(const QString& lineString) {
    const QRegularExpressionMatch match = DfuUtils::listingPattern().match(lineString);
    if (!match.hasMatch()) {
        return nullptr;
    }
    const auto ver = hexNumber(match.captured(QStringLiteral("ver")));
    if (!ver) {
        return nullptr;
    }
    // Bits 6 to 15 of the version give the model id. For example, ver 0D80 is 3456, and 3456 >> 6
    // is 54, which the ten-bit mask leaves at 54.
    const int modelId = int((*ver >> 6) & 0x3FF);
    return std::make_shared<NvDfuDevice>(modelId, match.captured(QStringLiteral("path")),
                                         match.captured(QStringLiteral("serial")), match.captured(0),
                                         match.captured(QStringLiteral("devnum")), dfuFunctions());
}

// Looked up afresh on every call; gives no value when the model id has no entry.
std::optional<QJsonObject> NvDfuDevice::currentDeviceInfo() const {
    return DevicesInfos::shared()->entry(modelId());
}

namespace {

// A missing entry and a missing or out-of-range key both give no value, so each caller applies one
// default for all of these cases.
std::optional<std::int64_t> entryInteger(const std::optional<QJsonObject>& entry, const char* key,
                                         std::int64_t min, std::int64_t max) {
    if (!entry) {
        return std::nullopt;
    }
    return DevicesInfos::integer(*entry, QLatin1String(key), min, max);
}

std::optional<QString> entryText(const std::optional<QJsonObject>& entry, const char* key) {
    if (!entry) {
        return std::nullopt;
    }
    return DevicesInfos::text(*entry, QLatin1String(key));
}

} // namespace

// If either side is missing or outside the int range, both sides fall back to 128 by 32.
QSizeF NvDfuDevice::lcdSize() const {
    const auto entry = currentDeviceInfo();
    const auto width = entryInteger(entry, "lcd_width", INT_MIN, INT_MAX);
    const auto height = entryInteger(entry, "lcd_height", INT_MIN, INT_MAX);
    if (!width || !height) {
        return QSizeF(128, 32);
    }
    return QSizeF(double(*width), double(*height));
}

QString NvDfuDevice::modelName() const {
    return entryText(currentDeviceInfo(), "prod_name").value_or(QString());
}

QString NvDfuDevice::name() const {
    return entryText(currentDeviceInfo(), "series").value_or(QString());
}

// Missing, negative or too large ids give 0. When the application admits one company only,
// NvDeviceList::add then turns such a device away.
unsigned NvDfuDevice::companyId() const {
    return unsigned(entryInteger(currentDeviceInfo(), "company_id", 0, UINT_MAX).value_or(0));
}

// Without the key the maximum is 200; the minimum below falls back to 5.
int NvDfuDevice::maxPower() const {
    return int(entryInteger(currentDeviceInfo(), "max_power", INT_MIN, INT_MAX).value_or(200));
}

int NvDfuDevice::minPower() const {
    return int(entryInteger(currentDeviceInfo(), "min_power", INT_MIN, INT_MAX).value_or(5));
}

std::optional<std::vector<double>> NvDfuDevice::lcdLightTable() const {
    const auto entry = currentDeviceInfo();
    if (!entry) {
        return std::nullopt;
    }
    return DevicesInfos::numbers(*entry, QStringLiteral("lcd_light_table"));
}

std::optional<std::uint32_t> NvDfuDevice::imgAddress() const {
    const auto entry = currentDeviceInfo();
    if (!entry) {
        return std::nullopt;
    }
    return DevicesInfos::hexAddress(*entry, QStringLiteral("img_add"));
}

// Without an img_offset key, the slot spacing is one picture at one bit per pixel: 128 by 32 is
// 4096 pixels, which gives 512 bytes. A size whose product is negative, not finite or 2^32 or more
// gives 0.
std::uint32_t NvDfuDevice::imgOffset() const {
    if (const auto offset = entryInteger(currentDeviceInfo(), "img_offset", 0, UINT32_MAX)) {
        return std::uint32_t(*offset);
    }
    const QSizeF size = lcdSize();
    const double pixels = std::trunc(size.width()) * std::trunc(size.height());
    if (!std::isfinite(pixels) || pixels < 0 || pixels >= 4294967296.0) {
        return 0;
    }
    return std::uint32_t(pixels) / 8;
}

std::optional<std::uint32_t> NvDfuDevice::paraAddress() const {
    const auto entry = currentDeviceInfo();
    if (!entry) {
        return std::nullopt;
    }
    return DevicesInfos::hexAddress(*entry, QStringLiteral("para_add"));
}

bool NvDfuDevice::writeImgEnable() const {
    const auto entry = currentDeviceInfo();
    return entry && DevicesInfos::boolean(*entry, QStringLiteral("write_img_enable")).value_or(false);
}

bool NvDfuDevice::writeParaEnable() const {
    const auto entry = currentDeviceInfo();
    return entry && DevicesInfos::boolean(*entry, QStringLiteral("write_para_enable")).value_or(false);
}

// Returns no geometry when a side is negative, not finite or above maxLcdSide. Sides are truncated
// to whole pixels, and the picture length is width × height / 8 rounded down; for example, 128 by
// 64 gives 1024 bytes.
std::optional<NvDfuDevice::Geometry> NvDfuDevice::geometry() const {
    const QSizeF size = lcdSize();
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() < 0 ||
        size.height() < 0 || size.width() > maxLcdSide || size.height() > maxLcdSide) {
        return std::nullopt;
    }
    const int width = int(size.width());
    const int height = int(size.height());
    return Geometry{width, height, std::int64_t(width) * height / 8};
}

// Flashes image file 1 of the firmware package (stDfu's number) to this device's path. A null file
// or a failed flash throws downloadError with the reason.
QFuture<void> NvDfuDevice::download(std::shared_ptr<const IRomFile> rom, Progress progress) {
    return perform([this, rom = std::move(rom), progress = std::move(progress)] {
        if (!rom) {
            throw NvError(DfuDownloadError::downloadError, {.detail = QStringLiteral("no firmware file")});
        }
        const auto firmware = rom->romPath().binPath(1);
        QString why;
        if (!DfuUtils::flash(path(), QFile::decodeName(QByteArray::fromStdString(firmware.string())),
                             progress, &why)) {
            throw NvError(DfuDownloadError::downloadError, {.detail = why});
        }
    });
}

// The whole block is built before anything is written, so a picture that fails to generate stops
// the write before the device is touched.
QFuture<void> NvDfuDevice::writeImage() {
    LogUtils::log(QStringLiteral("Start write image to device"));
    return perform([this] {
        const auto block = pictureBlock();
        if (!block) {
            LogUtils::log(QStringLiteral("Write image to device failed"));
            throw NvError(DfuDeviceHandleError::generateImageDataError);
        }
        QString why;
        if (!DfuUtils::writeDataToDevice(block->first, path(), block->second, &why)) {
            LogUtils::log(QStringLiteral("Write image to device failed"));
            throw NvError(DfuDeviceHandleError::writeImageError, {.detail = why});
        }
        LogUtils::log(QStringLiteral("Write image to device success"));
    });
}

// All active pictures go into one block: slot i starts i × imgOffset bytes after the address, and
// gaps are zero-filled. For example, 3 pictures of 512 bytes with offset 1024 give 2 × 1024 + 512
// = 2560 bytes, with pictures at 0, 1024 and 2048.
std::optional<std::pair<std::uint32_t, Plinthkit::Bytes>> NvDfuDevice::pictureBlock() const {
    const auto display = geometry();
    if (!display || display->pictureLength == 0) {
        return std::nullopt;
    }
    const std::int64_t pictureLength = display->pictureLength;
    const std::int64_t offset = imgOffset();
    // An offset smaller than a picture would make slots overlap, so it is refused.
    if (offset < pictureLength) {
        return std::nullopt;
    }
    const auto address = imgAddress();
    if (!address) {
        return std::nullopt;
    }
    const std::size_t slotCount = activePictures().size();
    if (slotCount == 0) {
        return std::nullopt;
    }
    // The block must lie inside the 32-bit address space.
    const std::int64_t blockLength = std::int64_t(slotCount - 1) * offset + pictureLength;
    if (std::int64_t(*address) + blockLength > std::int64_t(UINT32_MAX) + 1) {
        return std::nullopt;
    }
    Plinthkit::Bytes block;
    block.reserve(std::size_t(blockLength));
    for (std::size_t i = 0; i < slotCount; ++i) {
        // Each picture must come out at exactly the geometry's length. Any other size, or a
        // failure to generate, drops the whole block.
        const auto data = generateImageData(int(i));
        if (!data || std::int64_t(data->size()) != pictureLength) {
            return std::nullopt;
        }
        // Padding goes before every picture except the first, so the block ends right after the
        // last picture rather than after a full slot.
        if (i > 0) {
            block.resize(block.size() + std::size_t(offset - pictureLength), 0);
        }
        block.insert(block.end(), data->begin(), data->end());
    }
    return std::pair{*address, std::move(block)};
}

// Reads slot index at imgAddress + index × imgOffset and refuses a start beyond 32 bits. A reply
// of the wrong length fails, and failure, when given, then states both byte counts.
std::optional<QImage> NvDfuDevice::readPicture(int index, QString* failure) const {
    const auto display = geometry();
    const auto base = imgAddress();
    if (!display || !base || index < 0 || display->pictureLength == 0) {
        return std::nullopt;
    }
    const std::uint64_t address = std::uint64_t(*base) + std::uint64_t(index) * imgOffset();
    if (address > UINT32_MAX) {
        return std::nullopt;
    }
    const auto length = std::uint32_t(display->pictureLength);
    const auto bytes = DfuUtils::readDataFromDevice(std::uint32_t(address), length, path(), failure);
    if (!bytes || bytes->size() != length) {
        if (bytes && failure != nullptr) {
            *failure = QStringLiteral("%1 bytes came back instead of %2").arg(bytes->size()).arg(length);
        }
        return std::nullopt;
    }
    // A null image from the bytes counts as a failed read.
    QImage picture = ImageDrawUtils::drawImage(*bytes, QSizeF(display->width, display->height));
    if (picture.isNull()) {
        return std::nullopt;
    }
    return picture;
}

// A failed read gives an empty optional instead of throwing.
QFuture<std::optional<QImage>> NvDfuDevice::readImage(int index) {
    return perform([this, index] { return readPicture(index, nullptr); });
}

// Reads the active slots in order and stores each image as it arrives. The first failing slot
// throws readImageError with its index and reason, and slots read before it keep their new images.
QFuture<void> NvDfuDevice::readImage() {
    LogUtils::log(QStringLiteral("Start read image from device"));
    return perform([this] {
        const std::vector<DisplayItemPtr> slotList = activePictures();
        for (std::size_t i = 0; i < slotList.size(); ++i) {
            QString why;
            const auto picture = readPicture(int(i), &why);
            std::shared_ptr<NvCvImage> image = picture ? NvCvImage::fromImage(*picture) : nullptr;
            if (!image) {
                LogUtils::log(QStringLiteral("Read image from device failed"));
                // The device in the error is null when this object is not owned by a shared_ptr.
                throw NvError(DeviceCommuniteError::readImageError,
                              {.device = weak_from_this().lock(), .index = int(i), .detail = why});
            }
            slotList[i]->setCvImage(std::move(image));
        }
        LogUtils::log(QStringLiteral("Read image from device success"));
    });
}

// A missing address, a null parameter, a parameter without data and a failed write all throw
// writeParaError. Only the write sets the reason.
QFuture<void> NvDfuDevice::writeParas(std::shared_ptr<const Parameter> parameter) {
    LogUtils::log(QStringLiteral("Start write parameter to device"));
    return perform([this, parameter = std::move(parameter)] {
        const auto address = paraAddress();
        const auto block = parameter ? parameter->data() : std::nullopt;
        QString why;
        if (!address || !block || !DfuUtils::writeDataToDevice(*address, path(), *block, &why)) {
            LogUtils::log(QStringLiteral("Write parameter to device failed"));
            throw NvError(DfuDeviceHandleError::writeParaError, {.detail = why});
        }
        LogUtils::log(QStringLiteral("Write parameter to device success"));
    });
}

// Reads exactly parameterBlockLength bytes at paraAddress. A reply of another length records both
// counts. A missing address, or a block that Parameter::fromBlock rejects, also ends in
// readParaError.
QFuture<std::shared_ptr<Parameter>> NvDfuDevice::readParas() {
    LogUtils::log(QStringLiteral("Start read parameter from device"));
    return perform([this] {
        std::optional<Parameter> record;
        QString why;
        if (const auto address = paraAddress()) {
            const auto block = DfuUtils::readDataFromDevice(*address, parameterBlockLength, path(), &why);
            if (block && block->size() == parameterBlockLength) {
                record = Parameter::fromBlock(*block);
            } else if (block) {
                why = QStringLiteral("%1 bytes came back instead of %2")
                          .arg(block->size())
                          .arg(parameterBlockLength);
            }
        }
        if (!record) {
            LogUtils::log(QStringLiteral("Read parameter from device failed"));
            throw NvError(DfuDeviceHandleError::readParaError, {.detail = why});
        }
        LogUtils::log(QStringLiteral("Read parameter from device success"));
        return std::make_shared<Parameter>(*std::move(record));
    });
}

// Two DFU devices are equal when their describe texts match. A device of any other kind is never
// equal to one.
bool NvDfuDevice::isEqual(const NvIDevice* other) const {
    if (other == this) {
        return true;
    }
    const auto* dfu = dynamic_cast<const NvDfuDevice*>(other);
    return dfu != nullptr && dfu->describe() == describe();
}

} // namespace NvKit
