/*
 * Loads the device description file, a JSON object whose "infors" array holds one entry per model,
 * and reads typed values out of an entry. shared() gives one table for the whole program. A
 * replacement set through replacement() wins; otherwise the file found among the bundle resources
 * is loaded once under a lock, and a file that cannot be loaded ends the program. The typed
 * readers give no value, rather than converting, when a key is missing or holds another JSON type.
 */
#include "NvKit/Source/Model/Device/DevicesInfos.h"

#include "NvKit/Source/Model/RomFile/JsonNumber.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "Plinthkit/Source/CommonUtil/Digits.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace NvKit {

namespace {

QString pathText(const std::filesystem::path& path) {
    // decodeName turns the path from the local 8-bit file name encoding into a QString, used both
    // to open the file and in messages.
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

} // namespace

std::optional<DevicesInfos> DevicesInfos::load(const std::filesystem::path& file, QString* error) {
    // Each failure passes through here, so the message always names the file and the reason; with
    // a null error only the missing value is returned.
    auto fail = [&](const QString& why) -> std::optional<DevicesInfos> {
        if (error) {
            *error = QStringLiteral("The device description file %1 %2").arg(pathText(file), why);
        }
        return std::nullopt;
    };
    QFile input(pathText(file));
    // Checked before opening, so a missing file is reported as missing rather than as an open
    // error.
    if (!input.exists()) {
        return fail(QStringLiteral("is missing"));
    }
    if (!input.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("cannot be read: %1").arg(input.errorString()));
    }
    const QByteArray contents = input.readAll();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(contents, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return fail(QStringLiteral("is not valid JSON (%1 at offset %2)")
                        .arg(parseError.errorString())
                        .arg(parseError.offset));
    }
    if (!document.isObject()) {
        return fail(QStringLiteral("does not hold a JSON object at its top"));
    }
    return DevicesInfos(document.object());
}

std::optional<DevicesInfos> DevicesInfos::fromResources(QString* error) {
    // Falls back to fileName in the main bundle when no bundle resource path is given.
    return load(PathUtils::getBundleResource(BundleResourceName::deviceInfo)
                    .value_or(PathUtils::mainBundle() / fileName),
                error);
}

namespace {

struct SharedTable {
    std::mutex mutex;
    std::shared_ptr<const DevicesInfos> fromFile;
};

SharedTable& sharedTable() {
    // Allocated once and never destroyed, so the lock and the table are still usable during static
    // destruction.
    static auto* table = new SharedTable;
    return *table;
}

} // namespace

std::shared_ptr<const DevicesInfos> DevicesInfos::shared() {
    // A replacement is returned without taking the lock or loading the file.
    if (auto replaced = replacement().get()) {
        return replaced;
    }
    SharedTable& table = sharedTable();
    std::lock_guard lock(table.mutex);
    // The file is loaded only on the first call; concurrent first callers wait on the lock, and
    // all of them get the same pointer.
    if (!table.fromFile) {
        QString error;
        auto loaded = fromResources(&error);
        if (!loaded) {
            // A broken installation: nothing sensible can be shown for DFU devices without it.
            std::fprintf(stderr, "Nolvane: %s\n", qPrintable(error));
            // _Exit runs no exit handlers and flushes nothing, so every stream is flushed first,
            // or the message could be lost.
            std::fflush(nullptr);
            std::_Exit(EXIT_FAILURE);
        }
        table.fromFile = std::make_shared<const DevicesInfos>(*std::move(loaded));
    }
    return table.fromFile;
}

Plinthkit::Setting<std::shared_ptr<const DevicesInfos>>& DevicesInfos::replacement() {
    static auto* setting = new Plinthkit::Setting<std::shared_ptr<const DevicesInfos>>();
    return *setting;
}

std::optional<QJsonObject> DevicesInfos::entry(int modelId) const {
    const QJsonValue infors = root.value(QStringLiteral("infors"));
    if (!infors.isArray()) {
        return std::nullopt;
    }
    for (const QJsonValue& item : infors.toArray()) {
        if (!item.isObject()) {
            continue;
        }
        const QJsonObject object = item.toObject();
        // Items that are not objects, or whose model_id is missing or is no integer in range,
        // never match; when two entries share an id, the first wins.
        if (integer(object, QStringLiteral("model_id"), INT32_MIN, INT32_MAX) == modelId) {
            return object;
        }
    }
    return std::nullopt;
}

std::optional<QString> DevicesInfos::text(const QJsonObject& entry, const QString& key) {
    const QJsonValue value = entry.value(key);
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<std::int64_t> DevicesInfos::integer(const QJsonObject& entry, const QString& key,
                                                  std::int64_t min, std::int64_t max) {
    return jsonInteger(entry.value(key), min, max);
}

std::optional<bool> DevicesInfos::boolean(const QJsonObject& entry, const QString& key) {
    const QJsonValue value = entry.value(key);
    // Strict: the string "true" or a number gives no value.
    if (!value.isBool()) {
        return std::nullopt;
    }
    return value.toBool();
}

std::optional<std::vector<double>> DevicesInfos::numbers(const QJsonObject& entry, const QString& key) {
    const QJsonValue value = entry.value(key);
    if (!value.isArray()) {
        return std::nullopt;
    }
    std::vector<double> out;
    for (const QJsonValue& item : value.toArray()) {
        // One element that is not a number refuses the whole list, as in [1, "2"]; an empty array
        // gives an empty list.
        if (!item.isDouble()) {
            return std::nullopt;
        }
        out.push_back(item.toDouble());
    }
    return out;
}

std::optional<std::uint32_t> DevicesInfos::hexAddress(const QJsonObject& entry, const QString& key) {
    const auto digits = text(entry, key);
    if (!digits) {
        return std::nullopt;
    }
    // The digits are read in base 16, so "1000" gives 4096.
    return Plinthkit::fromDigits<std::uint32_t>(digits->toUtf8().toStdString(), 16);
}

} // namespace NvKit
