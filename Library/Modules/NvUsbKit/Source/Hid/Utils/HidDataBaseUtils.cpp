/*
 * Gives HidDataBaseUtils its behaviour: report reads and writes that do nothing without a handle,
 * a bounded drain of waiting input, and calls passed on to the current transport. It also turns a
 * 32-bit wide string into UTF-8 through Qt. The read time-out and drain limit come from one shared
 * settings object that is read on every call.
 */
#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"

#include <QString>
#include <limits>

namespace NvUsbKit {
namespace {

// The build stops when wchar_t is not 32 bits, because stringFromWchar treats each unit as one
// code point.
static_assert(sizeof(wchar_t) == 4, "wide strings are expected to hold UTF-32 units");

// Negative values become 0, and values above INT_MAX are capped at INT_MAX. The default 20000 ms
// passes unchanged.
int clampedTimeout(std::int64_t ms) {
    if (ms < 0) {
        return 0;
    }
    constexpr std::int64_t longest = std::numeric_limits<int>::max();
    return static_cast<int>(ms > longest ? longest : ms);
}

} // namespace

Plinthkit::Setting<HidDataSettings>& HidDataBaseUtils::settings() {
    // Created on first call and never deleted, so no destructor runs for it at exit.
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
    // The read is asked for at most 100 bytes, and any longer result is cut back to that size.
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
    // Each read has a zero wait. The loop stops at the first error or empty result, and a limit of
    // 0 or less reads nothing.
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
    // Clears the caller's pointer, so it is null afterwards.
    device.reset();
}

std::vector<HidDeviceInfo> HidDataBaseUtils::enumHidWithVid(std::uint16_t vid, std::uint16_t pid) {
    return HidTransport::current()->enumerate(vid, pid);
}

std::string HidDataBaseUtils::stringFromWchar(const wchar_t* wide) {
    if (wide == nullptr) {
        return {};
    }
    // Qt's UTF-32 decoder lets surrogates and units past U+10FFFF through as broken text, so each unit is
    // checked here and only the encoding is left to Qt.
    QString text;
    for (; *wide != 0; ++wide) {
        const auto unit = static_cast<char32_t>(*wide);
        // 0xD800 and 0x110000 each become U+FFFD. A unit above 0xFFFF, such as 0x1F600, is added
        // as two UTF-16 units by fromUcs4.
        if (unit <= 0x10FFFF && !QChar::isSurrogate(unit)) {
            text.append(QStringView(QChar::fromUcs4(unit)));
        } else {
            text.append(QChar(QChar::ReplacementCharacter));
        }
    }
    return text.toStdString();
}

} // namespace NvUsbKit
