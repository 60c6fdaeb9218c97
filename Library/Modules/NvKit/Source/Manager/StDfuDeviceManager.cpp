#include "NvKit/Source/Manager/StDfuDeviceManager.h"

#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Model/Device/NvDfuDevice.h"
#include "NvKit/Source/Utils/UsbUtils/DfuUtils.h"
#include "Plinthkit/Source/CommonUtil/Worker.h"

#include <QDebug>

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
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        auto device = NvDfuDevice::fromLine(line);
        if (device == nullptr) {
            qDebug().noquote() << line + QStringLiteral("Not generate device");
            continue;
        }
        NvDeviceList::add(device);
    }
}

} // namespace NvKit
