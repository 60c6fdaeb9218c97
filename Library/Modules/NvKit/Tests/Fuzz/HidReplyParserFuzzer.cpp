// Replies to the device queries come from the device: any payload must give a value or none, and a
// value must be within what the reply can hold.
#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"
#include "NvKit/Source/Utils/UsbUtils/ParameterWire.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using NvKit::HidUtils;
    const Plinthkit::ByteView payload(data, size);
    (void)HidUtils::parseState(payload);
    (void)HidUtils::parseText(payload);
    (void)HidUtils::parseCompanyId(payload);
    (void)HidUtils::parseModelId(payload);
    if (const auto size2 = HidUtils::parseLcdSize(payload)) {
        if (size2->width() > HidUtils::maxLcdSide || size2->height() > HidUtils::maxLcdSide) {
            std::abort();
        }
    }
    if (const auto line = NvKit::ParameterWire::temperatureLine(payload); line && line->data.size() != 10) {
        std::abort();
    }
    if (const auto volts = NvKit::ParameterWire::voltageLine(payload); volts && volts->size() != 10) {
        std::abort();
    }
    if (const auto values = HidUtils::readValues(payload, 5, 10); values && values->size() != 5) {
        std::abort();
    }
    // The same bytes as a whole received report.
    if (const auto pack = NvUsbKit::HidPack::fromRawData(Plinthkit::Bytes(payload.begin(), payload.end()))) {
        if (const auto step = HidUtils::parseImageStep(*pack, 0);
            step && step->data.size() > pack->data().size()) {
            std::abort();
        }
    }
    return 0;
}
