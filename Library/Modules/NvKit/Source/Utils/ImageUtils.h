#pragma once

#include "NvKit/Source/Utils/Pixel.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <vector>

namespace NvKit {

// Operations on platform images (QImage) that the library offers beside the picture codec: their size in
// pixels, a resized copy, a BMP file of the current device's display size, and their pixels one by one.
class ImageUtils {
public:
    ImageUtils() = delete;

    // The image's size in pixels; 0 x 0 for a null image.
    static QSize getRealSize(const QImage& image);

    // The image drawn whole into a new picture of `width` x `height` pixels (8-bit red, green, blue and
    // alpha; ImageDrawUtils::drawImageInGraphicsContext), its pixels copied as they are, translucent ones
    // too. Pixels are taken without smoothing, so a black-and-white picture stays black and white. The
    // image itself when no such picture can be made (a side below 1 or above
    // ImageDrawUtils::maxPictureSide).
    static QImage resizeImage(const QImage& image, int width, int height);

    // With a current device, writes the image as a BMP file to `path`, resized first to the device's
    // display size when it has another (each side of the display truncated); the file is replaced only once
    // the new one is complete (FileBytes::save). Without a current device nothing is written. False when
    // nothing was written; a failure is written as a debug line.
    static bool writeBmp(const QImage& image, const QString& path);

    // The image's pixels, row by row from the top, each row from the left, with their colour as stored
    // (not premultiplied). Empty for a null image.
    static std::vector<std::vector<Pixel>> pixelData(const QImage& image);
};

} // namespace NvKit
