#pragma once

#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"
#include "Plinthkit/Source/DataStruct/Setting.h"

#include <QString>
#include <chrono>
#include <memory>

namespace NvKit {

struct StDfuDeviceManagerSettings {
    // dfu-util always prints its banner, so after a connect event the listing is run again while no line
    // of it describes a device, at most this many runs in all, this far apart: a device that has just
    // arrived may not be listed by the first run.
    int listingRuns = 5;
    std::chrono::milliseconds listingRetryPause{500};
};

// Turns the USB monitor's events into registry changes by listing the DFU-mode devices with dfu-util.
// The handlers run on the monitor's thread and only queue the listing; listings run one after another on
// a worker of the manager's own (and every dfu-util run takes the tool's lock anyway).
class StDfuDeviceManager {
public:
    static StDfuDeviceManager& defaultManager();

    static Plinthkit::Setting<StDfuDeviceManagerSettings>& settings();

    // Handlers of the USB monitor's notifications. Acted on only when the user info describes a device
    // (it names its "path"); anything else starts no listing.
    void dfuDeviceConnected(const Plinthkit::Notification& notification);
    void dfuDeviceDisconnected(const Plinthkit::Notification& notification);

    // Queues a listing and returns. After a connect, the devices it lists are offered to the registry;
    // after a disconnect, the listed DFU-mode devices it no longer shows are removed. A failed run changes
    // nothing.
    void refreashStDfuDevice(bool isConnected);

    // Offers the registry one device for each path that a listing's lines describe: the device of its alt 0
    // line where it has one, of its first line otherwise.
    static void loadStdfuDevice(const QString& output);

    // Waits until every queued listing has ended.
    void waitForListings();

    ~StDfuDeviceManager();
    StDfuDeviceManager(const StDfuDeviceManager&) = delete;
    StDfuDeviceManager& operator=(const StDfuDeviceManager&) = delete;

private:
    StDfuDeviceManager();
    static void refresh(bool isConnected);

    struct Queue;
    std::unique_ptr<Queue> queue;
};

} // namespace NvKit
