#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace Nolvane {

// The program's user defaults: values the user's settings file holds (QSettings), over defaults the
// program registers at start for the keys the file does not hold. Registered defaults live in memory only.
class UserDefaults {
public:
    UserDefaults() = delete;

    static void registerDefaults(const QVariantMap& defaults);
    static QVariant value(const QString& key);
    static bool boolForKey(const QString& key);
};

} // namespace Nolvane
