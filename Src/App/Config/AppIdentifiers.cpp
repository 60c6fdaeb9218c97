/*
 * Reads the configured welcome page id on the first call and keeps that value, even an empty one,
 * for the process.
 */
#include "App/Config/AppIdentifiers.h"

#include "App/Config/AppConfigUtils.h"

namespace Nolvane::AppIdentifiers {

const QString& welcomePageId() {
    static const QString identifier = AppConfigUtils::welcomePageId();
    return identifier;
}

} // namespace Nolvane::AppIdentifiers
