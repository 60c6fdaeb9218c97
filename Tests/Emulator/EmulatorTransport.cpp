/*
 * Keeps an in-process HID bus. Core holds one Slot per plugged device, with its live Node (or none
 * while detached) and every node it had before. open() hands out EmulatorHandles that share the
 * Core, the node and the device. write() passes a request to the device and queues its reply
 * reports on the node; it may also take the device off the bus, to return at once or after some
 * enumerations. read() waits on Core's condition variable for a ready report, a dead node or its
 * deadline. One mutex in Core guards all of this, and attach() and detach() expect the caller to
 * hold it.
 */
#include "Emulator/EmulatorTransport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace Emulator {

namespace {

// One attachment of a device to the bus. A reset or unplug kills it; a later return is a new node.
struct Node {
    std::string path;
    bool alive = true;
    int openHandles = 0;
    struct Pending {
        Bytes report;
        // False for a late reply: reads pass over it until a read times out and marks every
        // pending report ready.
        bool ready;
    };
    std::deque<Pending> input;
};

} // namespace

struct EmulatorTransport::Slot {
    std::shared_ptr<DeviceEmulator> device;
    std::string basePath;
    bool customPath = false;
    // Counts the new nodes the slot was given; at 0 the node takes basePath.
    int generation = 0;
    std::shared_ptr<Node> node; // the live node, or null while detached
    // Nodes that were detached or replaced, kept so openHandles() still counts handles opened on
    // them.
    std::vector<std::shared_ptr<Node>> pastNodes;
    // While detached after a reset: enumerations left before it is back (-1: not coming back).
    int returnsAfter = -1;
    // Whether the return that enumerate() performs after a reset raises the generation.
    bool returnOnNewNode = false;
};

// Shared with the handles, so a handle that outlives the transport still fails cleanly.
struct EmulatorTransport::Core : std::enable_shared_from_this<Core> {
    // Guards every field here and in the slots and nodes; waits on `changed` release it.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Slot> slots;
    int enumerations = 0;
    int nextNumber = 0;

    // One counter serves all slots, so the paths of a bus never repeat: the first is
    // "/dev/emu-hidraw0", then 1, and so on.
    std::string freshPath() { return "/dev/emu-hidraw" + std::to_string(nextNumber++); }

    // Matches by raw pointer and gives the first slot of the device, or null for one never
    // plugged.
    Slot* slotOf(const DeviceEmulator* device) {
        for (auto& slot : slots) {
            if (slot.device.get() == device) {
                return &slot;
            }
        }
        return nullptr;
    }

    void attach(Slot& slot, bool newNode) {
        if (newNode) {
            ++slot.generation;
        }
        // With a custom path "/x", generation 0 gives "/x" and generation 2 gives "/x#2"; without
        // one, any attach at a generation above 0 draws a new number from freshPath().
        std::string path = slot.basePath;
        if (slot.generation > 0) {
            path = slot.customPath ? slot.basePath + "#" + std::to_string(slot.generation) : freshPath();
        }
        if (slot.node) {
            slot.pastNodes.push_back(slot.node);
        }
        slot.node = std::make_shared<Node>();
        slot.node->path = std::move(path);
        slot.returnsAfter = -1;
    }

    void detach(Slot& slot) {
        if (!slot.node) {
            return;
        }
        // A dead node makes every handle on it fail writes and reads; queued replies are dropped,
        // including those just queued by a request that made the device leave.
        slot.node->alive = false;
        slot.node->input.clear();
        slot.pastNodes.push_back(slot.node);
        slot.node.reset();
        // Wakes waiting reads so they see the dead node and end at once.
        changed.notify_all();
    }

    std::vector<NvUsbKit::HidDeviceInfo> enumerate(std::uint16_t vid, std::uint16_t pid);
    NvUsbKit::HidHandlePtr open(const std::string& path);
};

namespace {

class EmulatorHandle final : public NvUsbKit::HidHandle {
public:
    using Core = EmulatorTransport::Core;

    // Shares the Core so its mutex stays valid when the handle outlives the EmulatorTransport.
    EmulatorHandle(std::shared_ptr<Core> core, std::shared_ptr<Node> node,
                   std::shared_ptr<DeviceEmulator> device)
        : core(std::move(core))
        , node(std::move(node))
        , device(std::move(device)) {}

    ~EmulatorHandle() override {
        std::lock_guard lock(core->mutex);
        --node->openHandles;
    }

    // False once the node is dead; otherwise the request always reaches the device and counts as
    // written.
    bool write(Plinthkit::ByteView report) override {
        std::lock_guard lock(core->mutex);
        if (!node->alive) {
            return false;
        }
        auto response = device->handleRequest(report);
        for (auto& reply : response.reports) {
            node->input.push_back({std::move(reply), !response.late});
        }
        if (response.leaves) {
            // Acts only when this handle's node is still the slot's current one.
            if (auto* slot = core->slotOf(device.get()); slot != nullptr && slot->node == node) {
                // Read before detaching, so the device's own reset settings decide how it returns.
                const auto behaviour = device->snapshot().reset;
                core->detach(*slot);
                if (response.returns) {
                    slot->returnOnNewNode = behaviour.comesBack == ResetBehaviour::Return::newNode;
                    // For example, with absentForEnumerations 2 the next two enumerate() calls
                    // count 2 down to 0 and the third attaches and lists it; 0 or less brings it
                    // back here. When `returns` is false it stays off until replug().
                    if (behaviour.absentForEnumerations <= 0) {
                        core->attach(*slot, slot->returnOnNewNode);
                    } else {
                        slot->returnsAfter = behaviour.absentForEnumerations;
                    }
                }
            }
        }
        core->changed.notify_all();
        return true;
    }

    std::optional<Plinthkit::Bytes> read(std::size_t maxLength, int timeoutMs) override {
        std::unique_lock lock(core->mutex);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        while (true) {
            // Checked after every wake-up, so an unplug ends a waiting read with nullopt, the read
            // error, rather than with empty bytes.
            if (!node->alive) {
                return std::nullopt;
            }
            const auto ready = std::find_if(node->input.begin(), node->input.end(),
                                            [](const Node::Pending& pending) { return pending.ready; });
            if (ready != node->input.end()) {
                Bytes report = std::move(ready->report);
                node->input.erase(ready);
                // A longer report is cut to maxLength and the rest is lost.
                if (report.size() > maxLength) {
                    report.resize(maxLength);
                }
                return report;
            }
            if (timeoutMs == 0) {
                return Bytes{};
            }
            if (timeoutMs < 0) {
                // Waits without limit and re-checks after each wake-up, so spurious ones are
                // harmless; late replies are never released on this path.
                core->changed.wait(lock);
            } else if (core->changed.wait_until(lock, deadline) == std::cv_status::timeout) {
                // Whatever was late arrives just after this reader gave up.
                for (auto& pending : node->input) {
                    pending.ready = true;
                }
                return Bytes{};
            }
        }
    }

private:
    std::shared_ptr<Core> core;
    std::shared_ptr<Node> node;
    std::shared_ptr<DeviceEmulator> device;
};

} // namespace

namespace {

// What the seam holds: the bus's state, not the EmulatorTransport object.
class InstalledTransport final : public NvUsbKit::HidTransport {
public:
    explicit InstalledTransport(std::shared_ptr<EmulatorTransport::Core> core)
        : core(std::move(core)) {}
    std::vector<NvUsbKit::HidDeviceInfo> enumerate(std::uint16_t vid, std::uint16_t pid) override {
        return core->enumerate(vid, pid);
    }
    NvUsbKit::HidHandlePtr open(const std::string& path) override { return core->open(path); }

private:
    std::shared_ptr<EmulatorTransport::Core> core;
};

} // namespace

// `core` is built first, as declared, so the InstalledTransport can share it; `installed` makes
// that the current transport.
EmulatorTransport::EmulatorTransport()
    : core(std::make_shared<Core>())
    , installed(
          NvUsbKit::HidTransport::replacement().overrideWith(std::make_shared<InstalledTransport>(core))) {}

// Runs before `installed` puts the previous transport back. Detaching every slot ends reads
// waiting on other threads; handles still held keep the Core and fail from then on.
EmulatorTransport::~EmulatorTransport() {
    std::lock_guard lock(core->mutex);
    for (auto& slot : core->slots) {
        core->detach(slot);
    }
}

// An empty path draws a fresh "/dev/emu-hidrawN"; the device is attached at generation 0 under
// basePath.
std::string EmulatorTransport::plug(std::shared_ptr<DeviceEmulator> device, std::string path) {
    std::lock_guard lock(core->mutex);
    Slot slot;
    slot.customPath = !path.empty();
    slot.basePath = slot.customPath ? std::move(path) : core->freshPath();
    slot.device = std::move(device);
    core->attach(slot, false);
    core->slots.push_back(std::move(slot));
    // Taken from the stored slot, since `slot` was moved from.
    return core->slots.back().node->path;
}

void EmulatorTransport::unplug(const std::shared_ptr<DeviceEmulator>& device) {
    std::lock_guard lock(core->mutex);
    if (auto* slot = core->slotOf(device.get())) {
        core->detach(*slot);
        // Also cancels a return pending after a reset, so the device stays off until replug().
        slot->returnsAfter = -1;
    }
}

// Matches only attached nodes, so a device waiting to return after a reset is not found by path;
// every slot on that path is detached.
void EmulatorTransport::unplug(const std::string& path) {
    std::lock_guard lock(core->mutex);
    for (auto& slot : core->slots) {
        if (slot.node && slot.node->path == path) {
            core->detach(slot);
            slot.returnsAfter = -1;
        }
    }
}

std::optional<std::string> EmulatorTransport::replug(const std::shared_ptr<DeviceEmulator>& device,
                                                     bool newNode) {
    std::lock_guard lock(core->mutex);
    auto* slot = core->slotOf(device.get());
    if (slot == nullptr) {
        return std::nullopt;
    }
    // An attached device keeps its node and path, and newNode is ignored.
    if (!slot->node) {
        core->attach(*slot, newNode);
    }
    return slot->node->path;
}

std::optional<std::string> EmulatorTransport::pathOf(const std::shared_ptr<DeviceEmulator>& device) const {
    std::lock_guard lock(core->mutex);
    for (const auto& slot : core->slots) {
        if (slot.device == device && slot.node) {
            return slot.node->path;
        }
    }
    return std::nullopt;
}

int EmulatorTransport::openHandles(const std::shared_ptr<DeviceEmulator>& device) const {
    std::lock_guard lock(core->mutex);
    int count = 0;
    for (const auto& slot : core->slots) {
        if (slot.device != device) {
            continue;
        }
        // Handles on past nodes still count, since a handle stays open until destroyed, whatever
        // became of its node.
        if (slot.node) {
            count += slot.node->openHandles;
        }
        for (const auto& past : slot.pastNodes) {
            count += past->openHandles;
        }
    }
    return count;
}

int EmulatorTransport::enumerations() const {
    std::lock_guard lock(core->mutex);
    return core->enumerations;
}

std::vector<NvUsbKit::HidDeviceInfo> EmulatorTransport::enumerate(std::uint16_t vid, std::uint16_t pid) {
    return core->enumerate(vid, pid);
}

NvUsbKit::HidHandlePtr EmulatorTransport::open(const std::string& path) {
    return core->open(path);
}

std::vector<NvUsbKit::HidDeviceInfo> EmulatorTransport::Core::enumerate(std::uint16_t vid,
                                                                        std::uint16_t pid) {
    std::lock_guard lock(mutex);
    // Every call counts, whatever vid and pid it asks for, and each call moves the countdown of
    // returning devices.
    ++enumerations;
    std::vector<NvUsbKit::HidDeviceInfo> listed;
    for (auto& slot : slots) {
        if (!slot.node && slot.returnsAfter >= 0) {
            if (slot.returnsAfter == 0) {
                attach(slot, slot.returnOnNewNode);
            } else {
                --slot.returnsAfter;
            }
        }
        if (!slot.node) {
            continue;
        }
        // Read afresh on each call, so a change to the device's identity shows at the next
        // enumeration.
        const auto usb = slot.device->snapshot().usb;
        if (usb.vid == vid && usb.pid == pid) {
            listed.emplace_back(slot.node->path, usb.vid, usb.pid, usb.serialNumber, usb.manufacturerString,
                                usb.productString);
        }
    }
    return listed;
}

NvUsbKit::HidHandlePtr EmulatorTransport::Core::open(const std::string& path) {
    std::lock_guard lock(mutex);
    for (auto& slot : slots) {
        if (slot.node && slot.node->path == path) {
            ++slot.node->openHandles;
            // shared_from_this() needs the Core held by a shared_ptr, as the constructor makes it;
            // an unknown or detached path gives nullptr below.
            return std::make_shared<EmulatorHandle>(shared_from_this(), slot.node, slot.device);
        }
    }
    return nullptr;
}

} // namespace Emulator
