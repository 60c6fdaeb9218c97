#include "NvKit/Source/Utils/ImageDrawUtils.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace NvKit {

namespace {

constexpr int pageRows = 8;

// 96 dots per inch: a point is four thirds of a display pixel.
constexpr int displayDotsPerMeter = 3780;

// A side of a picture to draw: a finite number, truncated, from 1 to the largest side.
std::optional<int> drawableSide(double side) {
    if (!std::isfinite(side) || side < 1 || side >= ImageDrawUtils::maxPictureSide + 1) {
        return std::nullopt;
    }
    return static_cast<int>(side);
}

// A picture of `size` filled with `ground`, or a null image when the size cannot be drawn.
QImage canvas(QSizeF size, const QColor& ground, QImage::Format format) {
    const auto width = drawableSide(size.width());
    const auto height = drawableSide(size.height());
    if (!width || !height) {
        return {};
    }
    QImage image(*width, *height, format);
    if (!image.isNull()) {
        image.fill(ground);
    }
    return image;
}

QImage whiteCanvas(QSizeF size) {
    return canvas(size, Qt::white, QImage::Format_RGB32);
}

// Whether the encoder sets a pixel's bit. The pixel reads as getPixelColorAt gives it (each channel on
// only at 255), and that colour is judged by isDark; the eight colours it can be are judged once.
bool setsBit(const cv::Vec3b& pixel) {
    static const std::array<bool, 8> darkByChannels = [] {
        std::array<bool, 8> dark{};
        for (int on = 0; on < 8; ++on) {
            dark[static_cast<std::size_t>(on)] =
                ImageDrawUtils::isDark(QColor(on & 1 ? 255 : 0, on & 2 ? 255 : 0, on & 4 ? 255 : 0));
        }
        return dark;
    }();
    const int on = (pixel[0] == 255 ? 1 : 0) | (pixel[1] == 255 ? 2 : 0) | (pixel[2] == 255 ? 4 : 0);
    return darkByChannels[static_cast<std::size_t>(on)];
}

} // namespace

bool ImageDrawUtils::isDark(const QColor& color) {
    return qGray(color.rgb()) < 128;
}

std::optional<Plinthkit::Bytes> ImageDrawUtils::packImage(const NvCvImage& picture, int width, int height) {
    if (width < 0 || height < 0 || width > maxPictureSide || height > maxPictureSide) {
        return std::nullopt;
    }
    const cv::Mat mat = picture.imgMat();
    const bool readable = mat.type() == CV_8UC3 && mat.dims == 2;
    // Pixels past the picture's own size are light.
    const int columns = readable ? std::min(width, mat.cols) : 0;
    const int rows = readable ? std::min(height, mat.rows) : 0;

    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 8;
    Plinthkit::Bytes data(count, 0);
    for (int row = 0; row < rows; ++row) {
        const auto* pixels = mat.ptr<cv::Vec3b>(row);
        const std::size_t rowStart =
            static_cast<std::size_t>(row / pageRows) * static_cast<std::size_t>(width);
        const auto bit = static_cast<std::uint8_t>(1u << (row % pageRows));
        for (int column = 0; column < columns; ++column) {
            const std::size_t i = rowStart + static_cast<std::size_t>(column);
            if (i >= count) {
                break; // this pixel lies in no byte
            }
            if (setsBit(pixels[column])) {
                data[i] = static_cast<std::uint8_t>(data[i] | bit);
            }
        }
    }
    return data;
}

std::shared_ptr<NvCvImage> ImageDrawUtils::oneBitImage(const NvCvImage& picture) {
    const cv::Mat mat = picture.imgMat();
    if (mat.empty() || mat.dims != 2 || mat.type() != CV_8UC3) {
        return nullptr;
    }
    cv::Mat judged(mat.rows, mat.cols, CV_8UC1);
    for (int row = 0; row < mat.rows; ++row) {
        const auto* pixels = mat.ptr<cv::Vec3b>(row);
        auto* out = judged.ptr<std::uint8_t>(row);
        for (int column = 0; column < mat.cols; ++column) {
            out[column] = setsBit(pixels[column]) ? 0 : 255;
        }
    }
    return NvCvImage::fromMat(judged);
}

QImage ImageDrawUtils::drawImage(Plinthkit::ByteView data, QSizeF size) {
    QImage image = whiteCanvas(size);
    if (image.isNull()) {
        return {};
    }
    const int width = image.width();
    const int height = image.height();
    const QRgb black = qRgb(0, 0, 0);
    const std::size_t pages = (static_cast<std::size_t>(height) + pageRows - 1) / pageRows;
    const std::size_t used = std::min(data.size(), pages * static_cast<std::size_t>(width));
    for (std::size_t i = 0; i < used; ++i) {
        const int page = static_cast<int>(i / static_cast<std::size_t>(width));
        const int column = static_cast<int>(i % static_cast<std::size_t>(width));
        for (int bit = 0; bit < pageRows; ++bit) {
            const int row = page * pageRows + bit;
            if (row >= height) {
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
    return imageFromText(text, QColor(Qt::white), size, posizion);
}

QImage ImageDrawUtils::imageFromText(const QString& string, QSizeF size, QPointF posizion) {
    QTextDocument text;
    // The document's margin is a layout default, not part of the text: the text starts at the position.
    text.setDocumentMargin(0);
    text.setPlainText(string);
    return imageFromText(text, size, posizion);
}

QImage ImageDrawUtils::imageFromText(const QTextDocument& text, const QColor& backgroundColor, QSizeF size,
                                     QPointF posizion) {
    const bool opaque = backgroundColor.alpha() == 255;
    QImage image =
        canvas(size, backgroundColor, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return {};
    }
    // The picture is made for the display, whatever screen the text was typed on: its own pixels at a
    // fixed resolution, so that sizes in points come out alike everywhere.
    image.setDotsPerMeterX(displayDotsPerMeter);
    image.setDotsPerMeterY(displayDotsPerMeter);
    // Lines wrap at the rectangle's width; the caller's document stays as it is.
    const std::unique_ptr<QTextDocument> layout(text.clone());
    layout->documentLayout()->setPaintDevice(&image);
    // How glyphs are fitted to pixels otherwise follows the screen: scaled screens drop the hinting, and
    // one with subpixel order colours the edges.
    QTextCharFormat glyphs;
    glyphs.setFontHintingPreference(QFont::PreferFullHinting);
    glyphs.setFontStyleStrategy(QFont::NoSubpixelAntialias);
    QTextCursor all(layout.get());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(glyphs);

    QPainter painter(&image);
    // The layout rectangle has the picture's size; with y counting upward, moving it up by y is a
    // move of -y in the image's top-down rows.
    const QRectF rectangle(posizion.x(), -posizion.y(), image.width(), image.height());
    painter.translate(rectangle.topLeft());
    painter.setClipRect(QRectF(QPointF(0, 0), rectangle.size()));
    layout->setTextWidth(rectangle.width());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(QPointF(0, 0), rectangle.size());
    context.palette.setColor(QPalette::Text, Qt::black);
    layout->documentLayout()->draw(&painter, context);
    return image;
}

QImage ImageDrawUtils::drawImageInGraphicsContext(QSizeF size,
                                                  const std::function<void(QPainter&)>& drawFunc) {
    QImage image = canvas(size, Qt::transparent, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) {
        return {};
    }
    if (drawFunc) {
        QPainter painter(&image);
        drawFunc(painter);
    }
    return image;
}

} // namespace NvKit
