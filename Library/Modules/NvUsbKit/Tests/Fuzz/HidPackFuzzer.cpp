// Feeds arbitrary received reports to the frame parser. An accepted report must give a pack whose payload
// is the LEN bytes at offset 4 and whose frame parses back to the same pack.

#include "NvUsbKit/Source/Hid/Model/HidPack.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using NvUsbKit::HidPack;
    const Plinthkit::Bytes raw(data, data + size);
    const auto pack = HidPack::fromRawData(raw);
    if (!pack) {
        return 0;
    }
    const auto payload = pack->data();
    if (payload.size() != raw[1] || !std::equal(payload.begin(), payload.end(), raw.begin() + 4)) {
        std::abort();
    }
    (void)pack->isAck();
    (void)pack->isUnsuport();
    if (const auto frame = pack->transData()) {
        Plinthkit::Bytes again(frame->begin(), frame->end());
        again.resize(HidPack::reportSize, 0);
        const auto reparsed = HidPack::fromRawData(again);
        if (!reparsed || reparsed->command() != pack->command() ||
            !std::equal(payload.begin(), payload.end(), reparsed->data().begin(), reparsed->data().end())) {
            std::abort();
        }
    }
    return 0;
}
