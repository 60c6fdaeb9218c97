/*
 * Subscribes one callback to two device notifications from the default center. Both are delivered
 * on the main thread and registered with `context` as their owner.
 */
#include "App/Common/Model/CurrentDeviceObserver.h"

#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Model/NotificationNames.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"

namespace Nolvane {

using Plinthkit::Notification;
using Plinthkit::NotificationCenter;

void observeCurrentDevice(QObject* context, std::function<void(bool connected)> changed) {
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(
        NvKit::NotificationNames::deviceConnectedStateChangeNotificationName,
        NotificationCenter::Delivery::mainThread,
        [changed](const Notification& notification) {
            const QVariant state = notification.userInfo.value(QStringLiteral("state"));
            // Only a genuine Bool gets through. A missing state gives an invalid QVariant, and a
            // value such as the string "true" has another type, so neither reaches `changed`.
            if (state.typeId() == QMetaType::Bool) {
                changed(state.toBool());
            }
        },
        context);
    center.addObserver(
        NvKit::NotificationNames::deviceDownloadFinishNotificationName,
        NotificationCenter::Delivery::mainThread,
        [changed](const Notification&) { changed(NvKit::NvDeviceList::currentDevice() != nullptr); },
        context);
}

} // namespace Nolvane
