#pragma once

#include "NvKit/Source/Model/RomFile/IRomFile.h"

#include <QJsonObject>
#include <cstdint>
#include <memory>

namespace NvKit {

// A DfuSe file, flashed whole by dfu-util into a device in USB DFU mode.
class DfuFile : public IRomFile {
public:
    // No object when `modelIds` is empty.
    static std::shared_ptr<DfuFile> create(std::uint16_t version, std::optional<QString> target,
                                           RomPath romPath, std::vector<int> modelIds);

    // The bcdDevice of the file's DFU suffix: model id in bits 15..6, version number in bits 5..0.
    std::uint16_t version() const { return bcdDevice; }
    // The version text from the file's target name ("V1.2.7" gives 1.2.7), when it has one.
    const std::optional<QString>& target() const { return targetText; }

    // "series" and "prod_name" of the file's model in the device description file, read on every call.
    std::optional<QString> modelName() const override;
    std::optional<QString> name() const override;
    // The target text when present, else the version number from bcdDevice.
    QString versionStr() const override;
    // Only a device in DFU mode of a listed model.
    bool isMatch(const NvIDevice& device) const override;

private:
    DfuFile(std::uint16_t version, std::optional<QString> target, RomPath romPath, std::vector<int> modelIds);
    std::optional<QJsonObject> currentDeviceInfo() const;
    std::optional<QString> infoText(const char* key) const;

    std::uint16_t bcdDevice;
    std::optional<QString> targetText;
};

} // namespace NvKit
