/*
 * Looks a key up in the user's QSettings first and falls back to an in-memory map of registered
 * defaults. Registering a key again replaces its default.
 */
#include "App/AppDelegate/UserDefaults.h"

#include <QSettings>

namespace Nolvane {

namespace {

QVariantMap& registered() {
    static QVariantMap defaults;
    return defaults;
}

} // namespace

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    for (auto entry = defaults.begin(); entry != defaults.end(); ++entry) {
        registered().insert(entry.key(), entry.value());
    }
}

QVariant UserDefaults::value(const QString& key) {
    const QSettings settings;
    // A key found in neither place gives an invalid QVariant, which boolForKey reads as false.
    return settings.contains(key) ? settings.value(key) : registered().value(key);
}

bool UserDefaults::boolForKey(const QString& key) {
    return value(key).toBool();
}

} // namespace Nolvane
