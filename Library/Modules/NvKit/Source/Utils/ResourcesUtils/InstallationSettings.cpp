/*
 * Reads the installation settings from a JSON file and accepts them only when each of three string
 * members has an exact length made wholly of printable ASCII. fromMainBundle finds the file in the
 * resource folder, load reads it whole and passes the bytes to parse, and parse fills a fresh
 * InstallationSettings one field at a time, stopping at the first bad one. Each path keeps its
 * failure reason locally and writes it to the caller's string only when one was given.
 */
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"

#include "NvKit/Source/Utils/ResourcesUtils/CryptoUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace NvKit {

namespace {

// Gives the text only when the key holds a JSON string of exactly `length` characters, each from
// 0x20 to 0x7E. A missing key, a non-string, a wrong length or any other character gives none.
// Since every character is ASCII, the std::string has exactly `length` bytes; "abc\n" with length
// 4 fails on the newline.
std::optional<std::string> printableText(const QJsonObject& object, const char* key, qsizetype length) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString text = value.toString();
    if (text.size() != length || !std::all_of(text.begin(), text.end(), [](QChar c) {
            return c.unicode() >= 0x20 && c.unicode() <= 0x7E;
        })) {
        return std::nullopt;
    }
    return text.toStdString();
}

} // namespace

std::optional<InstallationSettings> InstallationSettings::load(const std::filesystem::path& file,
                                                               std::string* error) {
    // A failed open sets the reason here, and a failed parse sets it through its own error
    // argument, so a failure always carries a reason.
    std::string why;
    QFile input(QString::fromStdString(file.string()));
    std::optional<InstallationSettings> settings;
    if (!input.open(QIODevice::ReadOnly)) {
        why = "cannot be read";
    } else {
        const QByteArray contents = input.readAll();
        settings = parse(Plinthkit::ByteView(reinterpret_cast<const std::uint8_t*>(contents.constData()),
                                             static_cast<std::size_t>(contents.size())),
                         &why);
    }
    // On success the caller's error string is left as it was.
    if (!settings && error != nullptr) {
        *error = file.string() + ": " + why;
    }
    return settings;
}

std::optional<InstallationSettings> InstallationSettings::parse(Plinthkit::ByteView json,
                                                                std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<InstallationSettings> {
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    };
    QJsonParseError parseError{};
    // fromRawData wraps the caller's bytes without copying them, so `json` only has to stay valid
    // until fromJson returns.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(json.data()),
                                                        static_cast<qsizetype>(json.size())),
                                &parseError);
    // Malformed text and well-formed JSON whose top level is not an object, such as an array, get
    // the same message.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return fail("is not a JSON object");
    }
    const QJsonObject object = document.object();
    InstallationSettings settings;
    // Each row pairs a key with the member it fills and its required length; adding a setting
    // means adding a row here.
    const std::pair<const char*, std::pair<std::string*, qsizetype>> fields[] = {
        {"record_key", {&settings.recordKey, 32}},
        {"record_iv", {&settings.recordIv, 16}},
        {"program_final_tag", {&settings.programFinalTag, 7}},
    };
    // The first bad key ends the parse, and members already filled are dropped with the local
    // object; members other than the three are never looked at.
    for (const auto& [key, target] : fields) {
        auto text = printableText(object, key, target.second);
        if (!text) {
            // A missing "record_iv", for example, gives "\"record_iv\" must be 16 printable ASCII
            // characters".
            return fail(std::string("\"") + key + "\" must be " + std::to_string(target.second) +
                        " printable ASCII characters");
        }
        *target.first = std::move(*text);
    }
    return settings;
}

std::optional<InstallationSettings> InstallationSettings::fromMainBundle(std::string* error) {
    // getBundleFile gives none both when the resource folder is empty and when the file is not in
    // it; the message then names the folder searched.
    const auto file = PathUtils::getBundleFile(fileName);
    if (!file) {
        if (error != nullptr) {
            *error = std::string(fileName) + " is missing from " + PathUtils::mainBundle().string();
        }
        return std::nullopt;
    }
    return load(*file, error);
}

Plinthkit::ByteView InstallationSettings::recordKeyBytes() const {
    return asBytes(recordKey);
}

Plinthkit::ByteView InstallationSettings::recordIvBytes() const {
    return asBytes(recordIv);
}

} // namespace NvKit
