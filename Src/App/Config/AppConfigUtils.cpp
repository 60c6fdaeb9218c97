/*
 * Reads "configs.json" once per process and checks every key. isValid triggers the one read
 * through loadConfig, which turns file errors into messages and hands the bytes to parseConfig.
 * parseConfig checks each JSON object with its own KeyReader, and returns as soon as a section
 * holds a fault. A faulty file stops the program through stopForInstallationFault; the accessors
 * then see no configuration and answer false, empty or an invalid colour. overrideConfig replaces
 * or resets the kept state for tests.
 */
#include "App/Config/AppConfigUtils.h"

#include "App/Config/AppBundle.h"
#include "NvKit/Source/AppDelegate/InstallationFault.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "NvKit/Source/Utils/UsbUtils/FileBytes.h"
#include "Plinthkit/Source/CommonUtil/Window/HexColor.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Nolvane {

namespace {

// The one process-wide reading: none before the first use; then the configuration, or a fault.
struct Loaded {
    // Set once a read has been tried or a configuration is overridden, so a failed read is never
    // retried.
    bool done = false;
    std::optional<AppConfig> config;
};

Loaded& loaded() {
    static Loaded state;
    return state;
}

QString fileText(const std::filesystem::path& file) {
    return QString::fromStdString(file.string());
}

// Checks one object's keys, collecting the first fault.
class KeyReader {
public:
    // `parent` names the enclosing key in messages; it is empty for the top-level object.
    KeyReader(const QJsonObject& object, QString file, QString parent = {})
        : object(object)
        , file(std::move(file))
        , parent(std::move(parent)) {}

    // A missing key and a wrong type are separate faults; both are recorded through fail and
    // return none. A JSON null counts as the wrong type.
    std::optional<QJsonValue> value(const QString& key, QJsonValue::Type type, const char* typeName) {
        if (!object.contains(key)) {
            fail(QStringLiteral("has no key %1").arg(where(key)));
            return std::nullopt;
        }
        const QJsonValue value = object.value(key);
        if (value.type() != type) {
            fail(QStringLiteral("has the key %1, but it is not %2").arg(where(key), QLatin1String(typeName)));
            return std::nullopt;
        }
        return value;
    }

    std::optional<bool> boolean(const QString& key) {
        const auto found = value(key, QJsonValue::Bool, "true or false");
        return found ? std::optional(found->toBool()) : std::nullopt;
    }

    std::optional<QString> text(const QString& key) {
        const auto found = value(key, QJsonValue::String, "a text");
        return found ? std::optional(found->toString()) : std::nullopt;
    }

    std::optional<QJsonObject> child(const QString& key) {
        const auto found = value(key, QJsonValue::Object, "an object");
        return found ? std::optional(found->toObject()) : std::nullopt;
    }

    // A colour must first be a text, so a number fails as "not a text". Only then must
    // colorFromHex give a valid QColor.
    std::optional<QColor> color(const QString& key) {
        const auto found = text(key);
        if (!found) {
            return std::nullopt;
        }
        const QColor color = Plinthkit::colorFromHex(*found);
        if (!color.isValid()) {
            fail(QStringLiteral("has the key %1, but \"%2\" is no hex colour").arg(where(key), *found));
            return std::nullopt;
        }
        return color;
    }

    const std::optional<QString>& fault() const { return firstFault; }

    // Only the first call sets the message, so the message names the earliest fault checked.
    // Example: a missing "help" gives: The configuration file "f" has no key "help" in
    // "function_config".
    void fail(const QString& what) {
        if (!firstFault) {
            firstFault = QStringLiteral("The configuration file \"%1\" %2.").arg(file, what);
        }
    }

private:
    QString where(const QString& key) const {
        return parent.isEmpty() ? QStringLiteral("\"%1\"").arg(key)
                                : QStringLiteral("\"%1\" in \"%2\"").arg(key, parent);
    }

    QJsonObject object;
    QString file;
    QString parent;
    std::optional<QString> firstFault;
};

// isValid returning true means `config` holds a value, which the dereference relies on. The first
// call here may trigger the one read of the file.
const AppConfig* currentConfig() {
    return AppConfigUtils::isValid() ? &*loaded().config : nullptr;
}

} // namespace

// The checks run in order: JSON syntax, then an object at the top, "function_config", "ui_style"
// and the two colours. Each section returns on its fault, so the message reports the first one
// found.
std::variant<AppConfig, QString> AppConfigUtils::parseConfig(const QByteArray& text, const QString& file) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        return QStringLiteral("The configuration file \"%1\" is not JSON: %2 at character %3.")
            .arg(file, error.errorString())
            .arg(error.offset);
    }
    if (!document.isObject()) {
        return QStringLiteral("The configuration file \"%1\" does not hold a JSON object.").arg(file);
    }
    KeyReader top(document.object(), file);
    AppConfig config;

    // All three switches are read even after one fails, and the reader keeps only the first fault.
    // The value_or(false) never reaches a caller, since a fault returns just below.
    if (const auto functions = top.child(QStringLiteral("function_config"))) {
        KeyReader switches(*functions, file, QStringLiteral("function_config"));
        config.display = switches.boolean(QStringLiteral("display")).value_or(false);
        config.customize = switches.boolean(QStringLiteral("customize")).value_or(false);
        config.help = switches.boolean(QStringLiteral("help")).value_or(false);
        if (switches.fault()) {
            return *switches.fault();
        }
    }
    // A "function_config" that is missing or not an object was recorded by top.child, not by the
    // switches' own reader.
    if (top.fault()) {
        return *top.fault();
    }
    if (const auto style = top.child(QStringLiteral("ui_style"))) {
        KeyReader styles(*style, file, QStringLiteral("ui_style"));
        config.welcomePageId = styles.text(QStringLiteral("welcome_page_id")).value_or(QString());
        if (styles.fault()) {
            return *styles.fault();
        }
    }
    config.headerBackground = top.color(QStringLiteral("header_background_color")).value_or(QColor());
    // Checked only when present: if absent, normalBackground stays empty and the fault waits for
    // color(). A present value that is not a text or not a hex colour fails now.
    if (document.object().contains(QStringLiteral("normal_background_color"))) {
        config.normalBackground = top.color(QStringLiteral("normal_background_color"));
    }
    if (top.fault()) {
        return *top.fault();
    }
    return config;
}

// maxConfigBytes goes to the reader, which fails with file_too_large past it. Each known error
// code maps to its own message, and any other code falls through to its system message.
std::variant<AppConfig, QString> AppConfigUtils::loadConfig(const std::filesystem::path& file) {
    std::error_code error;
    const auto bytes = NvKit::FileBytes::read(file, &error, maxConfigBytes);
    if (!bytes) {
        if (error == std::errc::no_such_file_or_directory) {
            return QStringLiteral("The configuration file \"%1\" is missing.").arg(fileText(file));
        }
        if (error == NvKit::FileBytes::notRegularFile()) {
            return QStringLiteral("The configuration file \"%1\" is not a regular file.").arg(fileText(file));
        }
        if (error == std::errc::file_too_large) {
            return QStringLiteral("The configuration file \"%1\" is larger than %2 bytes.")
                .arg(fileText(file))
                .arg(maxConfigBytes);
        }
        return QStringLiteral("The configuration file \"%1\" cannot be read: %2.")
            .arg(fileText(file), QString::fromLocal8Bit(error.message()));
    }
    // fromRawData wraps the bytes without copying them, and `bytes` lives until parseConfig has
    // returned.
    return parseConfig(
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())),
        fileText(file));
}

// `done` is set before the read, so the read, and any stop on a fault, happen once.
// stopForInstallationFault returns here; `config` then stays empty, and every later call answers
// false without reading again.
bool AppConfigUtils::isValid() {
    Loaded& state = loaded();
    if (!state.done) {
        state.done = true;
        const auto bundle = AppBundle::path();
        const auto file = bundle / NvKit::fileName(NvKit::BundleResourceName::appConfig);
        auto result = loadConfig(file);
        if (auto* config = std::get_if<AppConfig>(&result)) {
            state.config = std::move(*config);
        } else {
            NvKit::stopForInstallationFault(std::get<QString>(result));
        }
    }
    return state.config.has_value();
}

bool AppConfigUtils::isFunctionEnabled(AppFunctionConfigName name) {
    const AppConfig* config = currentConfig();
    if (config == nullptr) {
        // The program is stopping; nothing is switched on for the little time that is left.
        return false;
    }
    switch (name) {
    case AppFunctionConfigName::display:
        return config->display;
    case AppFunctionConfigName::customize:
        return config->customize;
    case AppFunctionConfigName::help:
        return config->help;
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

QString AppConfigUtils::welcomePageId() {
    const AppConfig* config = currentConfig();
    return config != nullptr ? config->welcomePageId : QString();
}

QColor AppConfigUtils::color(AppColorConfigName name) {
    const AppConfig* config = currentConfig();
    if (config == nullptr) {
        return {};
    }
    if (name == AppColorConfigName::headerBackground) {
        return config->headerBackground;
    }
    // The deferred fault for the optional key: it stops the program only when a caller actually
    // asks for this colour.
    if (!config->normalBackground) {
        NvKit::stopForInstallationFault(
            QStringLiteral("The configuration file \"%1\" has no key \"normal_background_color\".")
                .arg(fileText(AppBundle::path() / NvKit::fileName(NvKit::BundleResourceName::appConfig))));
        return {};
    }
    return *config->normalBackground;
}

// A configuration marks the state as loaded, so the file is not read. None clears `done`, so the
// next isValid reads the file again.
void AppConfigUtils::overrideConfig(std::optional<AppConfig> config) {
    loaded().done = config.has_value();
    loaded().config = std::move(config);
}

} // namespace Nolvane
