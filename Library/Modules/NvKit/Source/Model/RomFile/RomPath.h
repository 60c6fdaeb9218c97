#pragma once

#include "NvKit/Source/Model/Device/HidDeviceType.h"
#include "NvKit/Source/Model/RomFile/RomType.h"

#include <filesystem>
#include <optional>

namespace NvKit {

// Where the parts of an opened firmware file lie. `rootPath` is the working folder's "rom" folder: a
// package is unpacked there (info.json, sig.bin, rom/<n>.hex), a DfuSe file is copied there as rom.hex.
class RomPath {
public:
    using Path = std::filesystem::path;

    RomPath(RomType romType, Path origPath, Path rootPath);
    // Without a root, the root is PathUtils::romTempRootPath() (which empties "rom"); none when that fails.
    static std::optional<RomPath> make(Path origPath, RomType romType, std::optional<Path> rootPath = {});

    RomType romType() const { return type; }
    const Path& origPath() const { return original; }
    const Path& rootPath() const { return root; }

    // vrlx: root/rom, the folder of the content files; vrl: root/rom.hex.
    Path binPath() const;
    // vrlx: root/rom/<n>.hex; vrl: root/rom.hex whatever n is.
    Path binPath(int n) const;
    Path binPath(HidDeviceType type) const { return binPath(rawValue(type)); }
    // vrlx only (root/info.json, root/sig.bin); a DfuSe file has neither and gives none.
    std::optional<Path> confPath() const;
    std::optional<Path> sigPath() const;

    friend bool operator==(const RomPath&, const RomPath&) = default;

private:
    RomType type;
    Path original;
    Path root;
};

} // namespace NvKit
