#pragma once

#include <QImage>

namespace Plinthkit {

// The picture drawn into a new bitmap: as many pixels as the picture is large in device-independent
// units (fractions dropped), 8 bits per channel in sRGB, 32-bit pixels with premultiplied alpha first
// (QImage::Format_ARGB32_Premultiplied, little-endian in memory), the picture copied over the whole
// bitmap at full opacity (its alpha is kept, not blended). A null picture gives a null bitmap.
QImage bitmapImage(const QImage& picture);

} // namespace Plinthkit
