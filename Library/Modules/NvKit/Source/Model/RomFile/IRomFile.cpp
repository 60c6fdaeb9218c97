/*
 * Keeps each firmware file's model ids and matches a device by a linear search of them.
 */
#include "NvKit/Source/Model/RomFile/IRomFile.h"

#include "NvKit/Source/Model/Device/NvIDevice.h"

#include <algorithm>

namespace NvKit {

IRomFile::IRomFile(RomPath romPath, std::vector<int> modelIds)
    : ids(std::move(modelIds))
    , path(std::move(romPath)) {}

bool IRomFile::setModelIds(std::vector<int> modelIds) {
    // On refusal the old list stays, so this call never empties it.
    if (modelIds.empty()) {
        return false;
    }
    ids = std::move(modelIds);
    return true;
}

bool IRomFile::isMatch(const NvIDevice& device) const {
    return std::find(ids.begin(), ids.end(), device.modelId()) != ids.end();
}

} // namespace NvKit
