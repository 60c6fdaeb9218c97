#include "NvUsbKit/Source/Hid/Utils/HidPackBaseUtils.h"

#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"
#include "Plinthkit/Source/CommonUtil/Worker.h"

#include <utility>

namespace NvUsbKit {

bool HidPackBaseUtils::write(const HidPack& pack, const HidHandlePtr& to) {
    // A worker told to stop sends nothing more, so stopping it waits at most for the exchange in flight.
    if (to == nullptr || Plinthkit::Worker::stopRequested()) {
        return false;
    }
    const auto frame = pack.transData();
    if (!frame) {
        return false;
    }
    // A reply carries no request number: whatever is still waiting belongs to an earlier request.
    HidDataBaseUtils::drainInput(to);
    return HidDataBaseUtils::writeData(*frame, to);
}

std::optional<HidPack> HidPackBaseUtils::read(const HidHandlePtr& from) {
    auto bytes = HidDataBaseUtils::readDataFromDevice(from);
    if (!bytes) {
        return std::nullopt;
    }
    return HidPack::fromRawData(std::move(*bytes));
}

std::optional<HidPack> HidPackBaseUtils::read(const HidPack& pack, const HidHandlePtr& from) {
    return exchange(pack, from).reply;
}

HidPackBaseUtils::Exchange HidPackBaseUtils::exchange(const HidPack& pack, const HidHandlePtr& from) {
    if (!write(pack, from)) {
        return {};
    }
    auto bytes = HidDataBaseUtils::readDataFromDevice(from);
    if (!bytes) {
        return {}; // a read error ends at once: the device has left
    }
    if (bytes->empty()) {
        return {std::nullopt, true};
    }
    return {HidPack::fromRawData(std::move(*bytes)), false};
}

HidHandlePtr HidPackBaseUtils::open(const std::string& path) {
    return HidDataBaseUtils::openDevice(path);
}

void HidPackBaseUtils::close(HidHandlePtr& device) {
    HidDataBaseUtils::closeDevice(device);
}

std::vector<HidDeviceInfo> HidPackBaseUtils::enumHid(UsbIdentify identify) {
    return HidDataBaseUtils::enumHidWithVid(identify.venderId, identify.productId);
}

} // namespace NvUsbKit
