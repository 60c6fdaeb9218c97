#pragma once

#include <QString>

namespace Nolvane {

// The notifications by which the customisation page and its tab controller talk; posted with no sender.
namespace CustomizeNotificationNames {

// The segment bar's selection changed; user info "index": the selected segment (an integer).
inline const QString customizeMenuChangeNotificationName =
    QStringLiteral("CustomizeMenuChangeNotificationName");
// The read button was pressed with a device connected; no user info.
inline const QString customizeReadFromDeviceNotificationName =
    QStringLiteral("customizeReadFromDeviceNotificationName");
// The write button was pressed with a device connected; no user info.
inline const QString customizeWriteFromDeviceNotificationName =
    QStringLiteral("customizeWriteFromDeviceNotificationName");

} // namespace CustomizeNotificationNames

} // namespace Nolvane
