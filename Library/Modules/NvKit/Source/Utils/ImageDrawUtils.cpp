#include "NvKit/Source/Utils/ImageDrawUtils.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

namespace NvKit {

namespace {

constexpr int pageRows = 8;

// A side of a picture to draw: a finite number, truncated, from 1 to the largest side.
std::optional<int> drawableSide(double side) {
    if (!std::isfinite(side) || side < 1 || side >= ImageDrawUtils::maxPictureSide + 1) {
        return std::nullopt;
    }
    return static_cast<int>(side);
}

} // namespace

bool ImageDrawUtils::isDark(const QColor& color) { return qGray(color.rgb()) < 128; }

std::optional<Plinthkit::Bytes> ImageDrawUtils::packImage(const NvCvImage& picture, int width, int height) {
    if (width < 0 || height < 0 || width > maxPictureSide || height > maxPictureSide) {
        return std::nullopt;
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 8;
    Plinthkit::Bytes data(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const int page = static_cast<int>(i / static_cast<std::size_t>(width));
        const int column = static_cast<int>(i % static_cast<std::size_t>(width));
        std::uint8_t byte = 0;
        for (int bit = 0; bit < pageRows; ++bit) {
            const int row = page * pageRows + bit;
            if (row >= height) {
                break;
            }
            // The same reading as getPixelColorAt: a channel is on only at 255.
            const auto pixel = picture.pixelAt(column, row);
            if (pixel) {
                const auto full = [](std::uint8_t channel) { return channel == 255 ? 255 : 0; };
                if (isDark(QColor(full((*pixel)[0]), full((*pixel)[1]), full((*pixel)[2])))) {
                    byte = static_cast<std::uint8_t>(byte | (1u << bit));
                }
            }
        }
        data[i] = byte;
    }
    return data;
}

QImage ImageDrawUtils::drawImage(Plinthkit::ByteView data, QSizeF size) {
    const auto width = drawableSide(size.width());
    const auto height = drawableSide(size.height());
    if (!width || !height) {
        return {};
    }
    QImage image(*width, *height, QImage::Format_RGB32);
    if (image.isNull()) {
        return {};
    }
    image.fill(Qt::white);
    const QRgb black = qRgb(0, 0, 0);
    const std::size_t pages = (static_cast<std::size_t>(*height) + pageRows - 1) / pageRows;
    const std::size_t used = std::min(data.size(), pages * static_cast<std::size_t>(*width));
    for (std::size_t i = 0; i < used; ++i) {
        const int page = static_cast<int>(i / static_cast<std::size_t>(*width));
        const int column = static_cast<int>(i % static_cast<std::size_t>(*width));
        for (int bit = 0; bit < pageRows; ++bit) {
            const int row = page * pageRows + bit;
            if (row >= *height) {
                break;
            }
            if (data[i] & (1u << bit)) {
                reinterpret_cast<QRgb*>(image.scanLine(row))[column] = black;
            }
        }
    }
    return image;
}

QImage ImageDrawUtils::imageFromText(const QTextDocument& text, QSizeF size, QPointF posizion) {
    const auto width = drawableSide(size.width());
    const auto height = drawableSide(size.height());
    if (!width || !height) {
        return {};
    }
    QImage image(*width, *height, QImage::Format_RGB32);
    if (image.isNull()) {
        return {};
    }
    image.fill(Qt::white);
    QPainter painter(&image);
    // The layout rectangle has the picture's size; with y counting upward, moving it up by y is a
    // move of -y in the image's top-down rows.
    const QRectF rectangle(posizion.x(), -posizion.y(), *width, *height);
    painter.translate(rectangle.topLeft());
    painter.setClipRect(QRectF(QPointF(0, 0), rectangle.size()));
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(QPointF(0, 0), rectangle.size());
    context.palette.setColor(QPalette::Text, Qt::black);
    text.documentLayout()->draw(&painter, context);
    return image;
}

} // namespace NvKit
