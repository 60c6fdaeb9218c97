#pragma once

#include "NvKit/Source/Model/RomFile/VrlxRecard.h"
#include "NvKit/Source/Utils/ResourcesUtils/CryptoUtils.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace NvKit {

// The raw external-flash image of a package, cut into records of recordSize bytes (the last one shorter),
// each at its offset in the file.
class VrlxBinWrap {
public:
    static constexpr std::size_t recordSize = 52;

    std::uint32_t startAddr = 0;
    std::uint32_t len = 0;
    std::vector<VrlxRecard> datas;
    CryptoUtils::Md5 md5{};

    // None when the file cannot be read or is longer than 4294967295 bytes.
    static std::optional<VrlxBinWrap> fromFile(const std::filesystem::path& binFile);
    static std::optional<VrlxBinWrap> fromBytes(Plinthkit::ByteView bytes);
};

} // namespace NvKit
