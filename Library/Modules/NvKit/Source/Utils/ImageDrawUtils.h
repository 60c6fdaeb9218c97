#pragma once

#include "NvKit/Source/Model/Customize/NvCvImage.h"
#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QTextDocument;

namespace NvKit {

// The devices' picture format, page-packed 1-bit data, and the drawing of pictures.
//
// For a display of W x H pixels the data is floor(W * H / 8) bytes with no header. Byte i holds column
// i mod W of page i div W, a page being a band of eight rows; bit b (least significant first) is the
// pixel in row 8 * page + b, counted from the top. A set bit is a dark pixel. Bits of rows at or past H
// mean nothing: they are written as 0 and ignored when read.
class ImageDrawUtils {
public:
    // The largest display side the format is used with.
    static constexpr int maxPictureSide = 1024;

    // Packs `picture` for a W x H display. Pixels outside the picture count as light. No value when a
    // side is negative or larger than maxPictureSide.
    static std::optional<Plinthkit::Bytes> packImage(const NvCvImage& picture, int width, int height);

    // The picture as the display shows it once packed: black where packImage sets a pixel's bit, white
    // elsewhere, at the picture's own size (pixels past a display judged alike). A new picture; null for
    // one without pixels.
    static std::shared_ptr<NvCvImage> oneBitImage(const NvCvImage& picture);

    // Whether a colour counts as dark on the one-bit display: black does, white does not; a mixed colour
    // does when its luma is below the middle.
    static bool isDark(const QColor& color);

    // Draws page-packed `data` as a picture of `size` (each side truncated): set bits black, everything
    // else, pixels that no byte reaches included, white. Bytes past the last page are ignored. A null
    // image when a side is not a finite number from 1 to maxPictureSide.
    static QImage drawImage(Plinthkit::ByteView data, QSizeF size);

    // Renders text on a white picture of `size`: the text's own fonts, colours and paragraph formats
    // are used as they are, laid out (wrapping at the picture's width) in the picture's rectangle moved
    // by `posizion`, where y counts upward (a larger y moves the text up). The picture is the display's
    // pixels at 96 dots per inch, its glyphs fully hinted in grey: one text gives the same picture
    // whatever the screen's scale factor, resolution or subpixel order. A null image for a size the
    // picture cannot have.
    static QImage imageFromText(const QTextDocument& text, QSizeF size, QPointF posizion = QPointF(0, 0));
    // The same on a ground of `backgroundColor` (a translucent one stays translucent).
    static QImage imageFromText(const QTextDocument& text, const QColor& backgroundColor, QSizeF size,
                                QPointF posizion = QPointF(0, 0));
    // The same for a plain string: black, in the application's font, on white.
    static QImage imageFromText(const QString& string, QSizeF size, QPointF posizion = QPointF(0, 0));

    // A picture of `size` (each side truncated) with 8-bit red, green, blue and alpha, clear at first, as
    // `drawFunc` paints it with the painter it is given. A null image, and drawFunc not called, when a
    // side is not a finite number from 1 to maxPictureSide.
    static QImage drawImageInGraphicsContext(QSizeF size, const std::function<void(QPainter&)>& drawFunc);
};

} // namespace NvKit
