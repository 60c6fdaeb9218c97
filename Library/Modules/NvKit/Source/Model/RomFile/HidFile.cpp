/*
 * Describes a HID firmware package: the microcontroller kinds and external-flash image it
 * contains, plus its model, product and version texts. Creation is refused when the package lists
 * no model. A device matches when it is of a listed model and its microcontroller kind is among
 * the contents; the DfuSe kind also needs the device to be in DFU mode.
 */
#include "NvKit/Source/Model/RomFile/HidFile.h"

#include "NvKit/Source/Model/Device/NvIDevice.h"

#include <algorithm>

namespace NvKit {

HidFile::HidFile(RomPath romPath, QString romVersion, std::vector<int> modelIds, QString modelName,
                 QString productName, std::vector<HidDeviceType> contents)
    : IRomFile(std::move(romPath), std::move(modelIds))
    , contentKinds(std::move(contents))
    , model(std::move(modelName))
    , product(std::move(productName))
    , romVersion(std::move(romVersion)) {}

std::shared_ptr<HidFile> HidFile::create(RomPath romPath, QString romVersion, std::vector<int> modelIds,
                                         QString modelName, QString productName,
                                         std::vector<HidDeviceType> contents) {
    // An empty model list gives null instead of a file.
    if (modelIds.empty()) {
        return nullptr;
    }
    return std::shared_ptr<HidFile>(new HidFile(std::move(romPath), std::move(romVersion),
                                                std::move(modelIds), std::move(modelName),
                                                std::move(productName), std::move(contents)));
}

bool HidFile::contentExFlashBin() const {
    // True when one of the content kinds is the external-flash image.
    return std::find(contentKinds.begin(), contentKinds.end(), HidDeviceType::exFlashBin) !=
           contentKinds.end();
}

bool HidFile::isMatch(const NvIDevice& device) const {
    const HidDeviceType kind = device.mcuType();
    // Kind 1 is also the kind of a HID device whose microcontroller text names no known family, but the
    // DfuSe image can only be flashed into a device in DFU mode.
    if (kind == HidDeviceType::stDfu && device.usbType() != UsbType::dfu) {
        return false;
    }
    // Both the base model test and the kind test must hold, so a device of a listed model whose
    // kind is not among the contents does not match.
    return IRomFile::isMatch(device) &&
           std::find(contentKinds.begin(), contentKinds.end(), kind) != contentKinds.end();
}

} // namespace NvKit
