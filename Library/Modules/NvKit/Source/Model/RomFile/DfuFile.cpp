/*
 * Describes a DfuSe firmware file by its bcdDevice and optional target text. Creation is refused
 * when the file lists no model. The model and product names are looked up in the resource device
 * table each time they are asked for. Matching adds a DFU-mode test to the base model test.
 */
#include "NvKit/Source/Model/RomFile/DfuFile.h"

#include "NvKit/Source/Model/Device/DevicesInfos.h"
#include "NvKit/Source/Model/Device/NvIDevice.h"
#include "NvKit/Source/Model/Usb/UsbType.h"

#include <QDebug>

namespace NvKit {

DfuFile::DfuFile(std::uint16_t version, std::optional<QString> target, RomPath romPath,
                 std::vector<int> modelIds)
    : IRomFile(std::move(romPath), std::move(modelIds))
    , bcdDevice(version)
    , targetText(std::move(target)) {}

std::shared_ptr<DfuFile> DfuFile::create(std::uint16_t version, std::optional<QString> target,
                                         RomPath romPath, std::vector<int> modelIds) {
    // A file with no models is refused, so the lookups below always have a model to use.
    if (modelIds.empty()) {
        return nullptr;
    }
    return std::shared_ptr<DfuFile>(
        new DfuFile(version, std::move(target), std::move(romPath), std::move(modelIds)));
}

std::optional<QJsonObject> DfuFile::currentDeviceInfo() const {
    // Read on every use: the page asks once per refresh, and the file is small.
    QString error;
    const auto table = DevicesInfos::fromResources(&error);
    // A table that fails to load is only logged, and the names come back empty instead of raising
    // an error.
    if (!table) {
        qWarning().noquote() << error;
        return std::nullopt;
    }
    return table->entry(modelId());
}

std::optional<QString> DfuFile::infoText(const char* key) const {
    const auto info = currentDeviceInfo();
    if (!info) {
        return std::nullopt;
    }
    return DevicesInfos::text(*info, QLatin1String(key));
}

std::optional<QString> DfuFile::modelName() const {
    return infoText("series");
}

std::optional<QString> DfuFile::name() const {
    return infoText("prod_name");
}

QString DfuFile::versionStr() const {
    // Only the low six bits hold the version number: 0x0147 gives 7.
    return targetText ? *targetText : QString::number(bcdDevice & 0x3F);
}

bool DfuFile::isMatch(const NvIDevice& device) const {
    return device.usbType() == UsbType::dfu && IRomFile::isMatch(device);
}

} // namespace NvKit
