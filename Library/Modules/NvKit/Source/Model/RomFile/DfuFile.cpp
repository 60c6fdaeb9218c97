#include "NvKit/Source/Model/RomFile/DfuFile.h"

#include "NvKit/Source/Model/Device/NvIDevice.h"
#include "NvKit/Source/Model/Usb/UsbType.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace NvKit {

DfuFile::DfuFile(std::uint16_t version, std::optional<QString> target, RomPath romPath,
                 std::vector<int> modelIds)
    : IRomFile(std::move(romPath), std::move(modelIds))
    , bcdDevice(version)
    , targetText(std::move(target)) {}

std::shared_ptr<DfuFile> DfuFile::create(std::uint16_t version, std::optional<QString> target,
                                         RomPath romPath, std::vector<int> modelIds) {
    if (modelIds.empty()) {
        return nullptr;
    }
    return std::shared_ptr<DfuFile>(
        new DfuFile(version, std::move(target), std::move(romPath), std::move(modelIds)));
}

std::optional<QJsonObject> DfuFile::currentDeviceInfo() const {
    const auto file = PathUtils::getBundleResource(BundleResourceName::deviceInfo);
    if (!file) {
        qWarning() << "DevicesInfos.json is missing from" << PathUtils::mainBundle().c_str();
        return std::nullopt;
    }
    QFile input(QString::fromStdString(file->string()));
    if (!input.open(QIODevice::ReadOnly)) {
        qWarning() << "DevicesInfos.json cannot be read:" << input.errorString();
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(input.readAll());
    if (!document.isObject()) {
        qWarning() << "DevicesInfos.json is not a JSON object";
        return std::nullopt;
    }
    const QJsonValue infors = document.object().value(QLatin1String("infors"));
    if (!infors.isArray()) {
        return std::nullopt;
    }
    for (const QJsonValue& entry : infors.toArray()) {
        const QJsonValue id = entry.toObject().value(QLatin1String("model_id"));
        if (entry.isObject() && id.isDouble() && id.toDouble() == static_cast<double>(modelId())) {
            return entry.toObject();
        }
    }
    return std::nullopt;
}

std::optional<QString> DfuFile::infoText(const char* key) const {
    const auto info = currentDeviceInfo();
    if (!info) {
        return std::nullopt;
    }
    const QJsonValue value = info->value(QLatin1String(key));
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<QString> DfuFile::modelName() const {
    return infoText("series");
}

std::optional<QString> DfuFile::name() const {
    return infoText("prod_name");
}

QString DfuFile::versionStr() const {
    return targetText ? *targetText : QString::number(bcdDevice & 0x3F);
}

bool DfuFile::isMatch(const NvIDevice& device) const {
    return device.usbType() == UsbType::dfu && IRomFile::isMatch(device);
}

} // namespace NvKit
