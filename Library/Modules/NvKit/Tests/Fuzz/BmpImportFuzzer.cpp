// A BMP file the user imports into the picture editor: any bytes give a grey picture of at most
// 1024 pixels a side, or none.
#include "NvKit/Source/Model/Customize/NvCvImage.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto picture = NvKit::NvCvImage::fromBmpData(Plinthkit::ByteView(data, size));
    if (!picture) {
        return 0;
    }
    const QSize side = picture->size();
    if (side.width() < 1 || side.height() < 1 || side.width() > NvKit::NvCvImage::maxFileSide ||
        side.height() > NvKit::NvCvImage::maxFileSide) {
        std::abort();
    }
    const auto pixel = picture->pixelAt(side.width() - 1, side.height() - 1);
    if (!pixel || (*pixel)[0] != (*pixel)[1] || (*pixel)[1] != (*pixel)[2]) {
        std::abort();
    }
    return 0;
}
