/*
 * Helpers over QImage. resizeImage draws the image into a new RGBA canvas from ImageDrawUtils.
 * writeBmp resizes the image to the current device's display size and encodes a BMP in memory
 * before saving it. pixelData unpacks every pixel into rows of Pixel. writeBmp depends on which
 * device NvDeviceList::currentDevice reports when it is called.
 */
#include "NvKit/Source/Utils/ImageUtils.h"

#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Utils/ImageDrawUtils.h"
#include "NvKit/Source/Utils/UsbUtils/FileBytes.h"

#include <QBuffer>
#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <cmath>

namespace NvKit {

QSize ImageUtils::getRealSize(const QImage& image) {
    // A null picture's size is 0 x 0.
    return image.size();
}

QImage ImageUtils::resizeImage(const QImage& image, int width, int height) {
    const QImage resized = ImageDrawUtils::drawImageInGraphicsContext(
        QSizeF(width, height), [&image, width, height](QPainter& painter) {
            // Source composition replaces the canvas pixels, alpha included, instead of blending
            // them over the transparent ground.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QRectF(0, 0, width, height), image);
        });
    // drawImageInGraphicsContext gives a null image for a side below 1 or above maxPictureSide, so
    // a width of 0 returns the original image unchanged.
    return resized.isNull() ? image : resized;
}

bool ImageUtils::writeBmp(const QImage& image, const QString& path) {
    const NvIDevicePtr device = NvDeviceList::currentDevice();
    if (!device) {
        return false;
    }
    const QSizeF lcd = device->lcdSize();
    // For example, an lcdSize of 127.9 x 63.5 gives a display of 127 x 63.
    const QSize display(static_cast<int>(std::trunc(lcd.width())),
                        static_cast<int>(std::trunc(lcd.height())));
    const QImage written =
        getRealSize(image) != display ? resizeImage(image, display.width(), display.height()) : image;
    // The BMP is encoded into memory first, so a failed encode leaves the file at path untouched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(written)) {
        qDebug().noquote() << "writeBmp: cannot make a BMP of the picture:" << writer.errorString();
        return false;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // QFile::encodeName gives the path in the local filesystem encoding.
    if (!FileBytes::save(std::filesystem::path(QFile::encodeName(path).toStdString()),
                         Plinthkit::ByteView(data, static_cast<std::size_t>(bytes.size())))) {
        qDebug().noquote() << "writeBmp: cannot write" << path;
        return false;
    }
    return true;
}

std::vector<std::vector<Pixel>> ImageUtils::pixelData(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    // Four bytes a pixel, not premultiplied.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    std::vector<std::vector<Pixel>> rows;
    rows.reserve(static_cast<std::size_t>(argb.height()));
    for (int row = 0; row < argb.height(); ++row) {
        std::vector<Pixel>& pixels = rows.emplace_back();
        pixels.reserve(static_cast<std::size_t>(argb.width()));
        for (int col = 0; col < argb.width(); ++col) {
            // pixel takes the column first; for ARGB32 it returns the stored, non-premultiplied
            // value.
            const QRgb value = argb.pixel(col, row);
            pixels.emplace_back(
                static_cast<std::uint8_t>(qRed(value)), static_cast<std::uint8_t>(qGreen(value)),
                static_cast<std::uint8_t>(qBlue(value)), static_cast<std::uint8_t>(qAlpha(value)), row, col);
        }
    }
    return rows;
}

} // namespace NvKit
