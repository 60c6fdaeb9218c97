#pragma once

#include "NvKit/Source/Model/Device/HidDeviceType.h"
#include "NvKit/Source/Model/RomFile/IRomFile.h"

#include <memory>

namespace NvKit {

// A verified firmware package, unpacked into the working folder's "rom" folder.
class HidFile : public IRomFile {
public:
    // No object when `modelIds` is empty.
    static std::shared_ptr<HidFile> create(RomPath romPath, QString romVersion, std::vector<int> modelIds,
                                           QString modelName, QString productName,
                                           std::vector<HidDeviceType> contents);

    // The content files the package carries, in the order their numbers sort as text.
    const std::vector<HidDeviceType>& contents() const { return contentKinds; }
    bool contentExFlashBin() const;

    std::optional<QString> modelName() const override { return model; }
    std::optional<QString> name() const override { return product; }
    QString versionStr() const override { return romVersion; }
    // A device of a listed model whose microcontroller kind has an image in the package; the DfuSe image
    // (kind 1) only for a device in DFU mode.
    bool isMatch(const NvIDevice& device) const override;

private:
    HidFile(RomPath romPath, QString romVersion, std::vector<int> modelIds, QString modelName,
            QString productName, std::vector<HidDeviceType> contents);

    std::vector<HidDeviceType> contentKinds;
    QString model;
    QString product;
    QString romVersion;
};

} // namespace NvKit
