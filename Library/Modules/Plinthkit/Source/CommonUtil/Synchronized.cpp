/*
 * Gives each object address a recursive mutex, created on first entry and erased when the last
 * thread holding or waiting for it leaves. The table mutex guards only the map and the user
 * counts. Each object's mutex is locked after the table mutex is released, so waiting on one
 * object does not block entry to others.
 */
#include "Plinthkit/Source/CommonUtil/Synchronized.h"

#include <memory>
#include <unordered_map>

namespace Plinthkit::detail {
namespace {

struct Monitor {
    std::recursive_mutex mutex;
    int users = 0; // threads holding or waiting for `mutex`
};

struct MonitorTable {
    std::mutex mutex;
    std::unordered_map<const void*, std::unique_ptr<Monitor>> monitors;
};

MonitorTable& table() {
    // Never destroyed: objects may be synchronized on from static destructors.
    static auto* instance = new MonitorTable;
    return *instance;
}

} // namespace

void enterMonitor(const void* object) {
    Monitor* monitor = nullptr;
    {
        auto& t = table();
        std::lock_guard lock(t.mutex);
        auto& slot = t.monitors[object];
        if (!slot) {
            slot = std::make_unique<Monitor>();
        }
        monitor = slot.get();
        // The user is counted before blocking, so exitMonitor cannot erase a monitor that another
        // thread is about to lock.
        ++monitor->users;
    }
    monitor->mutex.lock();
}

void exitMonitor(const void* object) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto found = t.monitors.find(object);
    if (found == t.monitors.end()) {
        return;
    }
    Monitor* monitor = found->second.get();
    monitor->mutex.unlock();
    if (--monitor->users == 0) {
        t.monitors.erase(found);
    }
}

} // namespace Plinthkit::detail
