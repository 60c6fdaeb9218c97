/*
 * Parses a firmware package's info.json bytes into a PackageInfo, checking the top level, then the
 * "rom" members, then each content kind, and throwing a separate NvError code at each stage.
 * Content kinds are sorted as text before they are converted, so `contents` follows the order the
 * hash text uses. `hashTextSuffix` gives that text's version part.
 */
#include "NvKit/Source/Utils/UsbUtils/PackageInfo.h"

#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Model/RomFile/JsonNumber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <climits>

namespace NvKit {

namespace {

// A decimal integer with an optional sign, nothing else around it.
std::optional<long long> decimal(const QString& text) {
    const std::string digits = text.toStdString();
    std::string_view view = digits;
    // std::from_chars does not accept a leading '+', so it is stripped here. "+-5" is refused,
    // since after stripping, from_chars would read it as -5.
    if (!view.empty() && view.front() == '+') {
        view.remove_prefix(1);
        if (!view.empty() && view.front() == '-') {
            return std::nullopt;
        }
    }
    if (view.empty()) {
        return std::nullopt;
    }
    long long value = 0;
    // Leading spaces, trailing characters and values beyond long long all fail: "12a" and " 7"
    // give no value, while "+12" gives 12 and "-3" gives -3.
    const auto [end, status] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (status != std::errc() || end != view.data() + view.size()) {
        return std::nullopt;
    }
    return value;
}

// Marked noreturn so that callers need no value after a failing check.
[[noreturn]] void fail(VrlxFileReadError error) {
    throw NvError(error);
}

} // namespace

PackageInfo PackageInfo::parse(Plinthkit::ByteView infoJson) {
    QJsonParseError parseError{};
    // fromRawData wraps the caller's bytes without copying them, and fromJson is finished with
    // them before it returns.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(infoJson.data()),
                                                        static_cast<qsizetype>(infoJson.size())),
                                &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        fail(VrlxFileReadError::readConfigFileError);
    }
    const QJsonObject top = document.object();
    const QJsonValue romValue = top.value(QLatin1String("rom"));
    const auto version = jsonInteger(top.value(QLatin1String("version")), INT64_MIN, INT64_MAX);
    if (!romValue.isObject() || !version) {
        fail(VrlxFileReadError::readConfigFileError);
    }
    const QJsonObject rom = romValue.toObject();

    PackageInfo info;
    info.version = *version;
    const QJsonValue romVersion = rom.value(QLatin1String("version"));
    const QJsonValue modelIds = rom.value(QLatin1String("model_ids"));
    const QJsonValue productModel = rom.value(QLatin1String("product_model"));
    const QJsonValue productName = rom.value(QLatin1String("product_name"));
    const QJsonValue content = rom.value(QLatin1String("content"));
    if (!romVersion.isString() || !modelIds.isArray() || !productModel.isString() ||
        !productName.isString() || !content.isArray()) {
        fail(VrlxFileReadError::readRomConfigError);
    }
    for (const QJsonValue& id : modelIds.toArray()) {
        // Limited to int range so that the cast below keeps the number; a fraction or a text entry
        // fails the whole list.
        const auto number = jsonInteger(id, INT_MIN, INT_MAX);
        if (!number) {
            fail(VrlxFileReadError::readRomConfigError);
        }
        info.modelIds.push_back(static_cast<int>(*number));
    }
    std::vector<QString> kinds;
    for (const QJsonValue& kind : content.toArray()) {
        if (!kind.isString()) {
            fail(VrlxFileReadError::readRomConfigError);
        }
        kinds.push_back(kind.toString());
    }
    info.romVersion = romVersion.toString();
    info.productModel = productModel.toString();
    info.productName = productName.toString();

    // Text order, as the signing tool uses: "10" would sort before "2" (and is refused anyway).
    std::sort(kinds.begin(), kinds.end(),
              [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    // Each sorted kind must be a decimal within int range that names a HidDeviceType, or the
    // package is refused. Duplicate entries are kept, each one added.
    for (const QString& kind : kinds) {
        const auto number = decimal(kind);
        const auto type = number && *number >= INT_MIN && *number <= INT_MAX
                              ? hidDeviceTypeFromRaw(static_cast<int>(*number))
                              : std::nullopt;
        if (!type) {
            fail(VrlxFileReadError::romNotSupport);
        }
        info.contents.push_back(*type);
    }
    return info;
}

std::string PackageInfo::hashTextSuffix() const {
    // Version 1 or below, including 0 and negatives, adds nothing; version 2 adds "2".
    return version >= 2 ? std::to_string(version) : std::string();
}

} // namespace NvKit
