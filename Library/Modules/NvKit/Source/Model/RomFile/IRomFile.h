#pragma once

#include "NvKit/Source/Model/RomFile/RomPath.h"

#include <QString>
#include <optional>
#include <vector>

namespace NvKit {

class NvIDevice;

// An opened firmware file: the models it fits, what it is called, the version it carries and where its
// parts lie. Made only by the readers (DfuUtils::parseDfuFile, HidUtils::parseHidFile). Immutable once made,
// so a download may read it from its worker thread.
class IRomFile {
public:
    virtual ~IRomFile() = default;
    IRomFile(const IRomFile&) = delete;
    IRomFile& operator=(const IRomFile&) = delete;

    // The file's own model id: the first of modelIds().
    int modelId() const { return ids.front(); }
    // Never empty.
    const std::vector<int>& modelIds() const { return ids; }
    // Refuses (false) an empty list, which no file may have.
    bool setModelIds(std::vector<int> modelIds);
    const RomPath& romPath() const { return path; }

    virtual std::optional<QString> modelName() const = 0;
    virtual std::optional<QString> name() const = 0;
    virtual QString versionStr() const = 0;
    // Whether the file fits the device: its model id is one of modelIds().
    virtual bool isMatch(const NvIDevice& device) const;

protected:
    // `modelIds` must not be empty; the subclasses' factories check it.
    IRomFile(RomPath romPath, std::vector<int> modelIds);

private:
    std::vector<int> ids;
    RomPath path;
};

} // namespace NvKit
