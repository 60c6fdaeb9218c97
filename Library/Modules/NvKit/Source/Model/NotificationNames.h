#pragma once

#include <QString>

namespace NvKit {

// The names of the notifications that cross from the device layer to the pages. They are posted with no
// sender; the texts are what observers subscribe to, so they must not change.
namespace NotificationNames {

// Posted by the device registry whenever the current device changes; user info "state": true while a
// current device exists.
inline const QString deviceConnectedStateChangeNotificationName =
    QStringLiteral("DeviceConnectedStateChangeNotificationName");

// Posted by the firmware update page when the user closes the success alert; no user info.
inline const QString deviceDownloadFinishNotificationName =
    QStringLiteral("DeviceDownloadFinishNotificationName");

// Posted by the side menu when its selection changes; user info "old", "new": the menu items.
inline const QString menuChangeNotificationName = QStringLiteral("MenuChangeNotificationName");

// Reserved; nothing posts it.
inline const QString unsuportDeviceConectedNotificationName =
    QStringLiteral("unsuportDeviceConectedNotificationName");

} // namespace NotificationNames

} // namespace NvKit
