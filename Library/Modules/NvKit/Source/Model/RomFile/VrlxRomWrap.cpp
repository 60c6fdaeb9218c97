#include "NvKit/Source/Model/RomFile/VrlxRomWrap.h"

#include "NvKit/Source/Model/RomFile/JsonNumber.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"

#include <QDebug>
#include <QJsonArray>

namespace NvKit {

namespace {

template <typename MakeRecord>
std::optional<VrlxRomWrap> build(const QJsonObject& romJson, MakeRecord&& makeRecord) {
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
        auto record = makeRecord(records[i].toObject(), static_cast<int>(i));
        if (!record) {
            return std::nullopt;
        }
        wrap.datas.push_back(std::move(*record));
    }
    return wrap;
}

} // namespace

std::optional<VrlxRomWrap> VrlxRomWrap::fromJson(const QJsonObject& romJson) {
    std::optional<std::optional<InstallationSettings>> settings;
    return build(romJson, [&settings](const QJsonObject& raw, int index) {
        const QJsonValue encryptId = raw.value(QLatin1String("encryptid"));
        if (!(encryptId.isDouble() && encryptId.toDouble() == 0) && !settings) {
            std::string error;
            settings = InstallationSettings::fromMainBundle(&error);
            if (!*settings) {
                qWarning().noquote() << "encrypted firmware records cannot be read:"
                                     << QString::fromStdString(error);
            }
        }
        return VrlxRecard::fromRaw(raw, index, settings ? *settings : std::nullopt);
    });
}

std::optional<VrlxRomWrap> VrlxRomWrap::fromJson(const QJsonObject& romJson,
                                                 const std::optional<InstallationSettings>& settings) {
    return build(romJson, [&settings](const QJsonObject& raw, int index) {
        return VrlxRecard::fromRaw(raw, index, settings);
    });
}

} // namespace NvKit
