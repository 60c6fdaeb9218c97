#include "NvUsbKit/Source/Hid/Utils/HidapiTransport.h"

#include "NvUsbKit/Source/Hid/Utils/HidrawLocator.h"

#include <atomic>
#include <hidapi.h>
#include <mutex>

namespace NvUsbKit {
namespace {

void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { hid_init(); });
}

// UTF-32 wide strings of hidapi to UTF-8 text; an absent string is the empty text.
std::string utf8FromWide(const wchar_t* wide) {
    std::string text;
    if (wide == nullptr) {
        return text;
    }
    for (; *wide != 0; ++wide) {
        const auto c = static_cast<std::uint32_t>(*wide);
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

class HidapiHandle final : public HidHandle {
public:
    explicit HidapiHandle(hid_device* device)
        : device(device) {}
    ~HidapiHandle() override { hid_close(device); }

    bool write(Plinthkit::ByteView report) override {
        return hid_write(device, report.data(), report.size()) >= 0;
    }

    std::optional<Plinthkit::Bytes> read(std::size_t maxLength, int timeoutMs) override {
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
        std::string key = HidrawLocator::stableKeyOfNode(node);
        devices.emplace_back(key.empty() ? node : std::move(key), entry->vendor_id, entry->product_id,
                             utf8FromWide(entry->serial_number), utf8FromWide(entry->manufacturer_string),
                             utf8FromWide(entry->product_string));
    }
    hid_free_enumeration(list);
    return devices;
}

// `path` is a key from `enumerate` (or a hidraw node), found again among the devices attached now.
HidHandlePtr HidapiTransport::open(const std::string& path) {
    initOnce();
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

HidapiTransport& HidapiTransport::shared() {
    static HidapiTransport transport;
    return transport;
}

namespace {
std::atomic<HidTransport*> installedTransport{nullptr};
}

HidTransport& HidTransport::current() {
    HidTransport* installed = installedTransport.load();
    return installed != nullptr ? *installed : HidapiTransport::shared();
}

void HidTransport::setCurrent(HidTransport* transport) {
    installedTransport.store(transport);
}

} // namespace NvUsbKit
