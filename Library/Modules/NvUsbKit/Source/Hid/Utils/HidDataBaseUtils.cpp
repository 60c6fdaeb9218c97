#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"

#include <limits>

namespace NvUsbKit {
namespace {

static_assert(sizeof(wchar_t) == 4, "wide strings are expected to hold UTF-32 units");

int clampedTimeout(std::int64_t ms) {
    if (ms < 0) {
        return 0;
    }
    constexpr std::int64_t longest = std::numeric_limits<int>::max();
    return static_cast<int>(ms > longest ? longest : ms);
}

void appendUtf8(std::string& text, std::uint32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
    }
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

Plinthkit::Setting<HidDataSettings>& HidDataBaseUtils::settings() {
    static auto* setting = new Plinthkit::Setting<HidDataSettings>();
    return *setting;
}

bool HidDataBaseUtils::writeData(Plinthkit::ByteView data, const HidHandlePtr& device) {
    return device != nullptr && device->write(data);
}

std::optional<Plinthkit::Bytes> HidDataBaseUtils::readDataFromDevice(const HidHandlePtr& device) {
    if (device == nullptr) {
        return std::nullopt;
    }
    auto bytes = device->read(readBufferSize, clampedTimeout(settings().get().readTimeout.count()));
    if (bytes && bytes->size() > readBufferSize) {
        bytes->resize(readBufferSize);
    }
    return bytes;
}

void HidDataBaseUtils::drainInput(const HidHandlePtr& device) {
    if (device == nullptr) {
        return;
    }
    const int limit = settings().get().maxDrainedReports;
    for (int drained = 0; drained < limit; ++drained) {
        const auto waiting = device->read(readBufferSize, 0);
        if (!waiting || waiting->empty()) {
            return;
        }
    }
}

HidHandlePtr HidDataBaseUtils::openDevice(const std::string& path) {
    return HidTransport::current()->open(path);
}

void HidDataBaseUtils::closeDevice(HidHandlePtr& device) {
    device.reset();
}

std::vector<HidDeviceInfo> HidDataBaseUtils::enumHidWithVid(std::uint16_t vid, std::uint16_t pid) {
    return HidTransport::current()->enumerate(vid, pid);
}

std::string HidDataBaseUtils::stringFromWchar(const wchar_t* wide) {
    std::string text;
    if (wide == nullptr) {
        return text;
    }
    for (; *wide != 0; ++wide) {
        appendUtf8(text, static_cast<std::uint32_t>(*wide));
    }
    return text;
}

} // namespace NvUsbKit
