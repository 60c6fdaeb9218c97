/*
 * Puts the HID transport on hidapi. `enumerate` lists matching devices and names each one by its
 * stable key from HidrawLocator, or by its raw node when udev cannot place it. `open` turns such a
 * key back into the node attached now and wraps the opened `hid_device` in a handle that closes it
 * when the last reference goes. Both call `initOnce` first, so `hid_init` runs once before any
 * other hidapi call. `current` hands out the test replacement when one is set, and otherwise the
 * one process-wide hidapi transport.
 */
#include "NvUsbKit/Source/Hid/Utils/HidapiTransport.h"

#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"
#include "NvUsbKit/Source/Hid/Utils/HidrawLocator.h"

#include <hidapi.h>
#include <mutex>

namespace NvUsbKit {
namespace {

void initOnce() {
    static std::once_flag once;
    // `std::call_once` runs `hid_init` once, even when two threads make their first call at the
    // same time.
    std::call_once(once, [] { hid_init(); });
}

// Owns `device`: once the last `HidHandlePtr` to it goes, the destructor closes it, so a handle
// must not outlive its use.
class HidapiHandle final : public HidHandle {
public:
    explicit HidapiHandle(hid_device* device)
        : device(device) {}
    ~HidapiHandle() override { hid_close(device); }

    bool write(Plinthkit::ByteView report) override {
        // `hid_write` gives -1 on error and a byte count otherwise, so any count of zero or more
        // counts as success.
        return hid_write(device, report.data(), report.size()) >= 0;
    }

    std::optional<Plinthkit::Bytes> read(std::size_t maxLength, int timeoutMs) override {
        // The buffer starts at `maxLength` and is cut to what was read: a full 64-byte report
        // stays 64 bytes, while a time-out returns 0 and leaves the empty buffer the interface
        // defines as "no report yet".
        Plinthkit::Bytes buffer(maxLength);
        const int count = hid_read_timeout(device, buffer.data(), buffer.size(), timeoutMs);
        if (count < 0) {
            return std::nullopt;
        }
        buffer.resize(static_cast<std::size_t>(count));
        return buffer;
    }

private:
    hid_device* device;
};

} // namespace

std::vector<HidDeviceInfo> HidapiTransport::enumerate(std::uint16_t vid, std::uint16_t pid) {
    initOnce();
    std::vector<HidDeviceInfo> devices;
    hid_device_info* list = hid_enumerate(vid, pid);
    for (auto* entry = list; entry != nullptr; entry = entry->next) {
        // A node udev cannot place (gone since the listing) keeps its node as its name.
        const std::string node = entry->path != nullptr ? entry->path : "";
        // The key is empty when udev no longer knows the node, and then the node itself becomes
        // the device's name.
        std::string key = HidrawLocator::stableKeyOfNode(node);
        devices.emplace_back(key.empty() ? node : std::move(key), entry->vendor_id, entry->product_id,
                             HidDataBaseUtils::stringFromWchar(entry->serial_number),
                             HidDataBaseUtils::stringFromWchar(entry->manufacturer_string),
                             HidDataBaseUtils::stringFromWchar(entry->product_string));
    }
    // The list can be freed here because every field was already turned into a `std::string`
    // inside the loop.
    hid_free_enumeration(list);
    return devices;
}

// `path` is a key from `enumerate` (or a hidraw node), found again among the devices attached now.
HidHandlePtr HidapiTransport::open(const std::string& path) {
    initOnce();
    // A path starting with "/" comes back unchanged, and a key that matches no attached device
    // comes back empty, which is why it is tested before opening.
    const std::string node = HidrawLocator::currentNode(path);
    if (node.empty()) {
        return nullptr;
    }
    hid_device* device = hid_open_path(node.c_str());
    if (device == nullptr) {
        return nullptr;
    }
    return std::make_shared<HidapiHandle>(device);
}

std::shared_ptr<HidapiTransport> HidapiTransport::shared() {
    // Allocated once and never freed, so the transport is still alive for handles in use while the
    // program shuts down.
    static const auto* transport = new std::shared_ptr<HidapiTransport>(std::make_shared<HidapiTransport>());
    return *transport;
}

Plinthkit::Setting<std::shared_ptr<HidTransport>>& HidTransport::replacement() {
    // Never freed either, for the same reason: it may still be read during shutdown.
    static auto* setting = new Plinthkit::Setting<std::shared_ptr<HidTransport>>();
    return *setting;
}

std::shared_ptr<HidTransport> HidTransport::current() {
    // The copy taken here keeps a replacement alive until this call's caller drops it, even if the
    // override ends in the meantime.
    auto replaced = replacement().get();
    if (replaced) {
        return replaced;
    }
    return HidapiTransport::shared();
}

} // namespace NvUsbKit
