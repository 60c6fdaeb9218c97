#pragma once

// The bus side of a HID device that resets, on the mock USB bus: after the emulator has taken a reset,
// the old node falls silent, and a thread of its own unplugs it and plugs the device in again one hidraw
// number further on, as the kernel numbers a device that re-enumerates.

#include "Emulator/DeviceEmulator.h"
#include "UmockdevHarness.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace NolvaneTest {

class ReenumeratingDevice {
public:
    explicit ReenumeratingDevice(std::shared_ptr<Emulator::DeviceEmulator> emulator)
        : emulator(std::move(emulator))
        , replugger([this] { replugLoop(); }) {
        std::lock_guard lock(mutex);
        id = bus.plugHid(deviceOn(hidraw), responder(generation));
        nodes.push_back(bus.node(id));
    }

    // Unplugs it for good; other devices on the bus stay.
    ~ReenumeratingDevice() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        replugger.join();
        bus.unplug(id);
    }

    // The nodes it had, in order.
    std::vector<std::string> seenNodes() const {
        std::lock_guard lock(mutex);
        return nodes;
    }
    std::string stableKey() const {
        std::lock_guard lock(mutex);
        return bus.stableKey(id);
    }

private:
    static MockHidDevice deviceOn(int hidraw) {
        MockHidDevice device;
        device.hidrawNumber = hidraw;
        return device;
    }

    // Answers for one attachment; once it has taken a reset, it never answers again.
    Responder responder(int attachment) {
        return [this, attachment](Plinthkit::ByteView request) -> std::vector<Plinthkit::Bytes> {
            {
                std::lock_guard lock(mutex);
                if (attachment != generation || resetPending) {
                    return {};
                }
            }
            auto response = emulator->handleRequest(request);
            if (response.leaves) {
                {
                    std::lock_guard lock(mutex);
                    resetPending = true;
                }
                changed.notify_all();
            }
            return std::move(response.reports);
        };
    }

    // The harness is driven without the lock held: taking a node off the bus waits for its serving thread,
    // which may be waiting for the lock in the responder.
    void replugLoop() {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [this] { return stopping || resetPending; });
            if (stopping) {
                return;
            }
            const auto old = id;
            const int attachment = ++generation; // the old node stays silent from now on
            const int next = ++hidraw;
            resetPending = false;
            lock.unlock();
            bus.unplug(old);
            const auto now = bus.plugHid(deviceOn(next), responder(attachment));
            const auto node = bus.node(now);
            lock.lock();
            id = now;
            nodes.push_back(node);
        }
    }

    UmockdevHarness& bus = UmockdevHarness::shared();
    std::shared_ptr<Emulator::DeviceEmulator> emulator;
    mutable std::mutex mutex;
    std::condition_variable changed;
    UmockdevHarness::DeviceId id = 0;
    int hidraw = 0;
    int generation = 0;
    bool resetPending = false;
    bool stopping = false;
    std::vector<std::string> nodes;
    std::thread replugger;
};

} // namespace NolvaneTest
