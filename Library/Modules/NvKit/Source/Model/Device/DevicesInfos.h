#pragma once

// The device description file "DevicesInfos.json": descriptions of device models by model id, for
// devices in DFU mode (NvDfuDevice, through the kept table) and for DfuSe firmware files (DfuFile, which
// reads it on every use). Its format:
//
//   { "infors": [ { "model_id": 54, "series": "...", "prod_name": "...", "company_id": 0,
//                   "lcd_width": 128, "lcd_height": 32, "max_power": 60, "min_power": 5,
//                   "lcd_light_table": [0.1, ...], "img_add": "0803C000", "img_offset": 1024,
//                   "para_add": "0803F800", "write_img_enable": true, "write_para_enable": true }, ... ] }
//
// A value of the wrong JSON type counts as absent, and so does a number that is fractional or outside the
// range of what it is read as; hexadecimal addresses are texts of hexadecimal digits without "0x".

#include "Plinthkit/Source/DataStruct/Setting.h"

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace NvKit {

class DevicesInfos {
public:
    static constexpr const char* fileName = "DevicesInfos.json";

    // Reads a description file. A file that is missing, unreadable, not JSON or not a JSON object gives no
    // value, and `error` (when given) says why, naming the file.
    static std::optional<DevicesInfos> load(const std::filesystem::path& file, QString* error = nullptr);

    // The description file of the resource folder, read now.
    static std::optional<DevicesInfos> fromResources(QString* error = nullptr);
    // The description file of the resource folder, read once on first use and kept. Without a usable file
    // the installation is broken: the program ends with a message that names the file.
    static std::shared_ptr<const DevicesInfos> shared();
    // A table that takes the file's place (tests, tools); null: the file's.
    static Plinthkit::Setting<std::shared_ptr<const DevicesInfos>>& replacement();
    // A table made from a JSON object (tests, tools).
    static DevicesInfos fromObject(QJsonObject root) { return DevicesInfos(std::move(root)); }

    // The first entry whose "model_id" is the number `modelId`; none when "infors" is not an array or no
    // entry matches. Entries that are not objects are passed over.
    std::optional<QJsonObject> entry(int modelId) const;

    // Typed reads of an entry's keys, each none when the key is missing or of another type.
    static std::optional<QString> text(const QJsonObject& entry, const QString& key);
    static std::optional<std::int64_t> integer(const QJsonObject& entry, const QString& key, std::int64_t min,
                                               std::int64_t max);
    static std::optional<bool> boolean(const QJsonObject& entry, const QString& key);
    static std::optional<std::vector<double>> numbers(const QJsonObject& entry, const QString& key);
    static std::optional<std::uint32_t> hexAddress(const QJsonObject& entry, const QString& key);

    const QJsonObject& table() const { return root; }

private:
    explicit DevicesInfos(QJsonObject root)
        : root(std::move(root)) {}
    QJsonObject root;
};

} // namespace NvKit
