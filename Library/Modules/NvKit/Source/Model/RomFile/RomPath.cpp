/*
 * Derives every part's path from the root alone, choosing by the file's type; the original path is
 * only stored and handed back.
 */
#include "NvKit/Source/Model/RomFile/RomPath.h"

#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"

#include <QDebug>
#include <string>

namespace NvKit {

RomPath::RomPath(RomType romType, Path origPath, Path rootPath)
    : type(romType)
    , original(std::move(origPath))
    , root(std::move(rootPath)) {}

std::optional<RomPath> RomPath::make(Path origPath, RomType romType, std::optional<Path> rootPath) {
    // A root the caller gives is used as is; only when none is given is the temporary root asked
    // for, and its failure gives no RomPath.
    if (!rootPath) {
        rootPath = PathUtils::romTempRootPath();
        if (!rootPath) {
            return std::nullopt;
        }
    }
    return RomPath(romType, std::move(origPath), std::move(*rootPath));
}

RomPath::Path RomPath::binPath() const {
    return type == RomType::vrlx ? root / "rom" : root / "rom.hex";
}

RomPath::Path RomPath::binPath(int n) const {
    return type == RomType::vrlx ? root / "rom" / (std::to_string(n) + ".hex") : root / "rom.hex";
}

std::optional<RomPath::Path> RomPath::confPath() const {
    // A vrl file only logs a debug message and gives none.
    if (type != RomType::vrlx) {
        qDebug() << "只有vrlx文件有这个配置";
        return std::nullopt;
    }
    return root / "info.json";
}

std::optional<RomPath::Path> RomPath::sigPath() const {
    if (type != RomType::vrlx) {
        qDebug() << "只有vrlx文件有这个配置";
        return std::nullopt;
    }
    return root / "sig.bin";
}

} // namespace NvKit
