// Picture data is read back from a device: any bytes, for any display size, must draw a picture or
// none, and packing the drawn picture again must give the bytes' meaningful bits back.
#include "NvKit/Source/Model/Customize/NvCvImage.h"
#include "NvKit/Source/Utils/ImageDrawUtils.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first two bytes choose a display of up to 128 x 128 pixels (larger ones only cost time).
    const int width = data[0] % 129;
    const int height = data[1] % 129;
    const Plinthkit::ByteView bytes(data + 2, size - 2);
    const QImage image = NvKit::ImageDrawUtils::drawImage(bytes, QSizeF(width, height));
    if (image.isNull() != (width == 0 || height == 0)) {
        std::abort();
    }
    if (image.isNull()) {
        return 0;
    }
    const auto picture = NvKit::NvCvImage::fromImage(image);
    if (!picture) {
        std::abort();
    }
    const auto packed = NvKit::ImageDrawUtils::packImage(*picture, width, height);
    if (!packed || packed->size() != static_cast<std::size_t>(width * height / 8)) {
        std::abort();
    }
    // Every byte that was given and lies in the picture comes back with the bits of its rows.
    for (std::size_t i = 0; i < std::min(bytes.size(), packed->size()); ++i) {
        const int page = static_cast<int>(i) / width;
        const int rows = std::min(8, height - 8 * page);
        const auto mask = static_cast<std::uint8_t>((1u << rows) - 1);
        if ((bytes[i] & mask) != (*packed)[i]) {
            std::abort();
        }
    }
    return 0;
}
