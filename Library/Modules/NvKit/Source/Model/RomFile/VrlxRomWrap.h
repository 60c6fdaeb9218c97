#pragma once

#include "NvKit/Source/Model/RomFile/VrlxRecard.h"

#include <QJsonObject>
#include <cstdint>
#include <optional>
#include <vector>

namespace NvKit {

struct InstallationSettings;

// A ROM image file of a package: the image's start address and length, and its records in flashing order.
class VrlxRomWrap {
public:
    std::uint32_t startAddr = 0;
    std::uint32_t len = 0;
    std::vector<VrlxRecard> datas;

    // From the parsed image file ("start_addr", "len", "datas"); none when any member or any record does
    // not fit. Encrypted records are read with the installation settings given (see VrlxRecard).
    static std::optional<VrlxRomWrap> fromJson(const QJsonObject& romJson,
                                               const std::optional<InstallationSettings>& settings);
};

} // namespace NvKit
