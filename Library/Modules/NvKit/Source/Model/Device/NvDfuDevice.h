#pragma once

// A device in USB DFU mode. It is made from one line of dfu-util's device listing and described by its
// model's entry in the device description file; every exchange with it is a dfu-util run (DfuUtils).
//
// Its memory holds the picture block (slot i at imgAddress + i * imgOffset, each W * H / 8 bytes of
// page-packed picture data, the gaps between pictures zero) and the 2048-byte parameter block at
// paraAddress.
//
// Every operation runs on the device's worker (NvIDevice::perform), tool runs included; the one lock of the
// tool (DfuUtils) keeps runs for different devices apart.

#include "NvKit/Source/Model/Device/NvIDevice.h"

#include <QJsonObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace NvKit {

class NvDfuDevice : public NvIDevice {
public:
    // The device of one listing line; null when the line does not match the listing pattern or its ver
    // is not a hexadecimal number.
    static std::shared_ptr<NvDfuDevice> fromLine(const QString& lineString);

    NvDfuDevice(int modelId, QString path, QString serial, QString describe, QString devNum,
                NvDeviceFunction functionType);

    // The whole listing line the device was made from: its identity.
    const QString& describe() const { return describeText; }
    const QString& serial() const { return serialText; }
    const QString& devNum() const { return devNumText; }

    // The model's entry of the description file, or none. Every getter below looks it up anew.
    std::optional<QJsonObject> currentDeviceInfo() const;
    std::optional<std::vector<double>> lcdLightTable() const;
    std::optional<std::uint32_t> imgAddress() const;
    // The distance between two pictures; without an entry value, W * H / 8 of lcdSize (0 when W * H is
    // negative or does not fit in 32 bits).
    std::uint32_t imgOffset() const;
    std::optional<std::uint32_t> paraAddress() const;
    bool writeImgEnable() const;
    bool writeParaEnable() const;

    // From the description; setting them changes nothing.
    QSizeF lcdSize() const override;
    void setLcdSize(QSizeF) override {}
    QString modelName() const override;
    void setModelName(QString) override {}
    QString name() const override;
    void setName(QString) override {}
    unsigned companyId() const override;
    void setCompanyId(unsigned) override {}
    int maxPower() const override;
    int minPower() const override;
    UsbType usbType() const override { return UsbType::dfu; }

    // Flashes the DfuSe image of `rom` (DfuUtils::flash: checked whole against the device first); fails
    // with DfuDownloadError::downloadError, its detail saying why, unless every byte of it went in.
    QFuture<void> download(std::shared_ptr<const IRomFile> rom, Progress progress = {}) override;
    // Writes the whole picture block in one run. DfuDeviceHandleError::generateImageDataError when it
    // cannot be made (no address, an offset smaller than a picture, a slot without a picture),
    // writeImageError when the run fails.
    QFuture<void> writeImage() override;
    // Reads every slot, one run each, into pictures(); fails with DeviceCommuniteError::readImageError
    // carrying the slot index and this device. Slots read before a failure keep their new pictures.
    QFuture<void> readImage() override;
    QFuture<std::optional<QImage>> readImage(int index) override;
    // DfuDeviceHandleError::writeParaError when there is no address, no block or the run fails.
    QFuture<void> writeParas(std::shared_ptr<const Parameter> parameter) override;
    // DfuDeviceHandleError::readParaError unless exactly 2048 bytes come back that make a record.
    QFuture<std::shared_ptr<Parameter>> readParas() override;

    // The same object, or a DFU device made from the same listing line.
    bool isEqual(const NvIDevice* other) const override;

    static constexpr std::uint32_t parameterBlockLength = 2048;

private:
    // `failure`, when given, says why a read that was made gave no picture.
    std::optional<QImage> readPicture(int index, QString* failure) const;
    // The address and bytes of the whole picture block; none when it cannot be made.
    std::optional<std::pair<std::uint32_t, Plinthkit::Bytes>> pictureBlock() const;
    // Width, height and picture length of the display; none for sides that are no whole pixel counts.
    struct Geometry {
        int width;
        int height;
        std::int64_t pictureLength;
    };
    std::optional<Geometry> geometry() const;

    const QString serialText;
    const QString describeText;
    const QString devNumText;
};

} // namespace NvKit
