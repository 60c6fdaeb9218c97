#include "NvKit/Source/Model/Device/NvDeviceList.h"

#include "NvKit/Source/Model/Device/NvDfuDevice.h"
#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "NvKit/Source/Model/GlobelModel.h"
#include "NvKit/Source/Model/NotificationNames.h"
#include "NvKit/Source/Utils/LogUtils.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"

#include <QDebug>
#include <QVariantMap>
#include <algorithm>
#include <mutex>

namespace NvKit {
namespace {

struct Registry {
    // Over additions and removals, held for their whole duration.
    std::mutex locker;
    // Over the two fields below, held only to read or change them.
    std::mutex stateLock;
    std::vector<NvIDevicePtr> list;
    NvIDevicePtr current;
};

Registry& registry() {
    // Never destroyed: monitor threads may still offer devices while the process ends.
    static auto* instance = new Registry;
    return *instance;
}

void postCurrentDeviceChanged(bool hasCurrent) {
    Plinthkit::NotificationCenter::defaultCenter().post(
        NotificationNames::deviceConnectedStateChangeNotificationName,
        {{QStringLiteral("state"), hasCurrent}});
}

// What an addition or a removal has to say once the lock is released. Debug lines and log items are
// written outside the lock so that nothing but the notification post runs while it is held.
struct Report {
    QStringList debugLines;
    QStringList logLines;

    void flush() const {
        for (const auto& line : debugLines) {
            qDebug().noquote() << line;
        }
        for (const auto& line : logLines) {
            LogUtils::log(line);
        }
    }
};

// Removes the devices in order; `registry().locker` is held. A removed current device is replaced by the
// first device still listed (or none), and that change is announced.
void removeAll(const std::vector<NvIDevicePtr>& gone, Report& report) {
    auto& r = registry();
    for (const auto& device : gone) {
        report.debugLines << QStringLiteral("Remove device: ") + device->description();
        bool changed = false;
        bool hasCurrent = false;
        {
            std::lock_guard guard(r.stateLock);
            r.list.erase(std::remove(r.list.begin(), r.list.end(), device), r.list.end());
            if (r.current && device->isEqual(r.current.get())) {
                r.current = r.list.empty() ? nullptr : r.list.front();
                changed = true;
                hasCurrent = r.current != nullptr;
            }
        }
        report.logLines << QStringLiteral("Remove device: ") + device->modelName();
        if (changed) {
            postCurrentDeviceChanged(hasCurrent);
        }
    }
}

template <typename Collect> void removeWhere(Collect collect) {
    auto& r = registry();
    Report report;
    {
        std::lock_guard guard(r.locker);
        std::vector<NvIDevicePtr> gone;
        for (const auto& device : NvDeviceList::devices()) {
            if (collect(device)) {
                gone.push_back(device);
            }
        }
        removeAll(gone, report);
    }
    report.flush();
}

} // namespace

std::vector<NvIDevicePtr> NvDeviceList::devices() {
    auto& r = registry();
    std::lock_guard guard(r.stateLock);
    return r.list;
}

NvIDevicePtr NvDeviceList::currentDevice() {
    auto& r = registry();
    std::lock_guard guard(r.stateLock);
    return r.current;
}

bool NvDeviceList::hadDevice() {
    return currentDevice() != nullptr;
}

bool NvDeviceList::add(const NvIDevicePtr& device) {
    if (device == nullptr) {
        return false;
    }
    auto& r = registry();
    Report report;
    {
        std::lock_guard guard(r.locker);
        for (const auto& listed : devices()) {
            if (listed->isEqual(device.get())) {
                return false;
            }
        }
        const unsigned company = GlobelModel::companyId();
        if (company != 0 && device->companyId() != company) {
            return false;
        }
        bool becameCurrent = false;
        {
            std::lock_guard state(r.stateLock);
            r.list.push_back(device);
            if (!r.current) {
                r.current = device;
                becameCurrent = true;
            }
        }
        if (becameCurrent) {
            postCurrentDeviceChanged(true);
        }
        report.debugLines << QStringLiteral("Add device ") + device->description();
        report.logLines << QStringLiteral("Found device: ") + device->modelName();
    }
    report.flush();
    return true;
}

void NvDeviceList::removeUnconecteDfuDevice(const QString& output) {
    removeWhere([&output](const NvIDevicePtr& device) {
        const auto* dfu = dynamic_cast<const NvDfuDevice*>(device.get());
        return dfu != nullptr && !output.contains(dfu->describe());
    });
}

void NvDeviceList::removeUnconecteHidDevice(const std::vector<std::string>& paths) {
    removeWhere([&paths](const NvIDevicePtr& device) {
        const auto* hid = dynamic_cast<const NvStHidDevice*>(device.get());
        if (hid == nullptr || hid->isRebooting()) {
            return false;
        }
        const std::string path = hid->path().toStdString();
        return std::find(paths.begin(), paths.end(), path) == paths.end();
    });
}

void NvDeviceList::removeUnreachableHidDevice() {
    removeWhere([](const NvIDevicePtr& device) {
        const auto* hid = dynamic_cast<const NvStHidDevice*>(device.get());
        // The handle is looked at on both sides of the flag: a mode switch sets the flag before it gives
        // up the handle and adopts the new handle before it clears the flag, so a switch that ends in
        // between cannot make a device that is back look unreachable.
        return hid != nullptr && hid->handle() == nullptr && !hid->isRebooting() && hid->handle() == nullptr;
    });
}

bool NvDeviceList::containsHidPath(const std::string& path) {
    const QString wanted = QString::fromStdString(path);
    const auto listed = devices();
    return std::any_of(listed.begin(), listed.end(), [&wanted](const NvIDevicePtr& device) {
        return dynamic_cast<const NvStHidDevice*>(device.get()) != nullptr && device->path() == wanted;
    });
}

} // namespace NvKit
