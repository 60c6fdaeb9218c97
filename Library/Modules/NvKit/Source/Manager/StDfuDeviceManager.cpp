#include "NvKit/Source/Manager/StDfuDeviceManager.h"

#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Model/Device/NvDfuDevice.h"
#include "NvKit/Source/Utils/UsbUtils/DfuUtils.h"
#include "Plinthkit/Source/CommonUtil/Worker.h"

#include <QDebug>
#include <algorithm>
#include <vector>

namespace NvKit {
namespace {

bool describesDevice(const Plinthkit::Notification& notification) {
    return notification.userInfo.contains(QStringLiteral("path"));
}

} // namespace

// One listing at a time, in the order the events came: a disconnect listing never overtakes the connect
// listing before it.
struct StDfuDeviceManager::Queue {
    Plinthkit::Worker worker{"DfuListing"};
};

StDfuDeviceManager::StDfuDeviceManager()
    : queue(std::make_unique<Queue>()) {}

StDfuDeviceManager::~StDfuDeviceManager() = default;

StDfuDeviceManager& StDfuDeviceManager::defaultManager() {
    // Never destroyed: a monitor thread may still queue a listing while the process ends.
    static auto* instance = new StDfuDeviceManager;
    return *instance;
}

Plinthkit::Setting<StDfuDeviceManagerSettings>& StDfuDeviceManager::settings() {
    static auto* setting = new Plinthkit::Setting<StDfuDeviceManagerSettings>();
    return *setting;
}

void StDfuDeviceManager::dfuDeviceConnected(const Plinthkit::Notification& notification) {
    if (describesDevice(notification)) {
        refreashStDfuDevice(true);
    }
}

void StDfuDeviceManager::dfuDeviceDisconnected(const Plinthkit::Notification& notification) {
    if (describesDevice(notification)) {
        refreashStDfuDevice(false);
    }
}

void StDfuDeviceManager::refreashStDfuDevice(bool isConnected) {
    queue->worker.run([isConnected] { refresh(isConnected); });
}

void StDfuDeviceManager::waitForListings() {
    // Queued behind every listing asked for so far.
    queue->worker.run([] {}).waitForFinished();
}

void StDfuDeviceManager::refresh(bool isConnected) {
    const StDfuDeviceManagerSettings timing = settings().get();
    DfuRunResult result;
    for (int run = 1;; ++run) {
        result = DfuUtils::listDevices();
        if (!result.succeeded()) {
            qDebug().noquote() << QStringLiteral("run dfu-uti error: ") +
                                      QString::fromLocal8Bit(result.standardError);
            return;
        }
        const bool listed = !DfuUtils::listingLines(result.standardOutput).isEmpty();
        if (!isConnected || listed || run >= timing.listingRuns) {
            break;
        }
        if (!Plinthkit::Worker::pause(timing.listingRetryPause)) {
            return; // told to stop
        }
    }
    const QString output = QString::fromLocal8Bit(result.standardOutput);
    if (isConnected) {
        loadStdfuDevice(output);
    } else {
        NvDeviceList::removeUnconecteDfuDevice(output);
    }
    qDebug().noquote() << output;
}

void StDfuDeviceManager::loadStdfuDevice(const QString& output) {
    // The tool lists a DfuSe device once for each of its alt settings. It is one device all the same: the
    // one made from its alt 0 line (its internal flash, which every transfer names), or from its first
    // line when it shows no alt 0. Devices go to the registry in the order their paths first appear.
    std::vector<std::shared_ptr<NvDfuDevice>> devices;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        auto device = NvDfuDevice::fromLine(line);
        if (device == nullptr) {
            qDebug().noquote() << line + QStringLiteral("Not generate device");
            continue;
        }
        const auto samePath = std::find_if(devices.begin(), devices.end(), [&](const auto& listed) {
            return listed->path() == device->path();
        });
        if (samePath == devices.end()) {
            devices.push_back(std::move(device));
        } else if (DfuUtils::altSetting(device->describe()) == 0 &&
                   DfuUtils::altSetting((*samePath)->describe()) != 0) {
            *samePath = std::move(device);
        }
    }
    for (const auto& device : devices) {
        NvDeviceList::add(device);
    }
}

} // namespace NvKit
