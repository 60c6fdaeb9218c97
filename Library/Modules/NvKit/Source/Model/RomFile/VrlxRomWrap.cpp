#include "NvKit/Source/Model/RomFile/VrlxRomWrap.h"

#include "NvKit/Source/Model/RomFile/JsonNumber.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"

#include <QJsonArray>

namespace NvKit {

std::optional<VrlxRomWrap> VrlxRomWrap::fromJson(const QJsonObject& romJson,
                                                 const std::optional<InstallationSettings>& settings) {
    const auto len = jsonInteger(romJson.value(QLatin1String("len")), 0, UINT32_MAX);
    const auto startAddr = jsonInteger(romJson.value(QLatin1String("start_addr")), 0, UINT32_MAX);
    const QJsonValue datas = romJson.value(QLatin1String("datas"));
    if (!len || !startAddr || !datas.isArray()) {
        return std::nullopt;
    }
    const QJsonArray records = datas.toArray();
    VrlxRomWrap wrap;
    wrap.startAddr = static_cast<std::uint32_t>(*startAddr);
    wrap.len = static_cast<std::uint32_t>(*len);
    wrap.datas.reserve(static_cast<std::size_t>(records.size()));
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!records[i].isObject()) {
            return std::nullopt;
        }
        auto record = VrlxRecard::fromRaw(records[i].toObject(), static_cast<int>(i), settings);
        if (!record) {
            return std::nullopt;
        }
        wrap.datas.push_back(std::move(*record));
    }
    return wrap;
}

} // namespace NvKit
