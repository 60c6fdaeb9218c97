#pragma once

#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>

namespace NvKit {

// A display picture: an OpenCV matrix of 8-bit elements with three channels in red, green, blue order,
// rows = height, columns = width. A channel counts as "on" only at 255. Pictures are shared by
// reference (std::shared_ptr); one thread uses a picture at a time.
class NvCvImage {
public:
    // A picture of a platform image; null when the image gives no pixels.
    static std::shared_ptr<NvCvImage> fromImage(const QImage& image);

    // The largest side a picture file may claim; a BMP whose header claims more is refused before it is
    // decoded, so a hostile header never makes the decoder allocate what it claims.
    static constexpr int maxFileSide = 1024;
    // The largest picture file that is read at all.
    static constexpr std::uint64_t maxFileBytes = 16 * 1024 * 1024;

    // A picture read from an image file, as grey (three equal channels) or in colour; null when the
    // file cannot be read or decoded, is larger than maxFileBytes, or is a BMP refused as fromBmpData
    // refuses it.
    static std::shared_ptr<NvCvImage> fromFile(const QString& path, bool isGray);

    // A picture read as grey, at its own size, from a file that must be a BMP; null when the file cannot
    // be read or is larger than maxFileBytes, and for whatever fromBmpData refuses.
    static std::shared_ptr<NvCvImage> fromBmpFile(const QString& path);

    // A grey picture of the bytes of a BMP file; null when they are no BMP (no "BM" signature, an
    // unknown header), when the header claims a side of 0 or more than maxFileSide, or when the pixels
    // do not decode (a truncated file).
    static std::shared_ptr<NvCvImage> fromBmpData(Plinthkit::ByteView bytes);

    // A picture of a matrix (see setImgMat); null when the matrix is refused.
    static std::shared_ptr<NvCvImage> fromMat(const cv::Mat& mat);

    NvCvImage(const NvCvImage&) = delete;
    NvCvImage& operator=(const NvCvImage&) = delete;

    // Replaces the matrix by a conversion of `mat`: a one-channel matrix becomes three equal channels; a
    // three- or four-channel matrix in OpenCV's blue, green, red order has its first and third channel
    // exchanged (a fourth is dropped). Anything else (empty, not two-dimensional, not 8-bit, two
    // channels) is refused: false, and the picture stays as it was.
    bool setImgMat(const cv::Mat& mat);

    // A header that shares the pixels: writing through it changes the picture.
    cv::Mat imgMat() const { return mat; }

    // Width = columns, height = rows.
    QSize size() const { return QSize(mat.cols, mat.rows); }

    // The picture as a platform image (a new image on every call).
    QImage image() const;

    // The colour at column x, row y (each truncated): every channel full where its byte is 255, none
    // otherwise. A point outside the picture reads as white, the light colour.
    QColor getPixelColorAt(QPointF point) const;

    // Stores the colour's red, green and blue (0 to 255) at column x, row y (each truncated). A point
    // outside the picture changes nothing and gives false.
    bool setPixelColorAt(QPointF point, const QColor& color);

    // The three channels at a column and row; no value outside the picture.
    std::optional<std::array<std::uint8_t, 3>> pixelAt(int column, int row) const;

    // Writes the picture to `path` in the format its extension names, colours as they are shown. The
    // file is made beside `path` and replaces it only once it is complete (FileBytes::save), so a write
    // that fails leaves the old file whole. False when nothing could be written (also for an extension
    // that names no image format).
    bool saveToFile(const QString& path) const;

    // An exact, independent copy.
    std::shared_ptr<NvCvImage> copy() const;

private:
    NvCvImage() = default;
    static std::shared_ptr<NvCvImage> adopt(const cv::Mat& mat);
    // Column and row of a point inside the picture.
    std::optional<std::pair<int, int>> cell(QPointF point) const;

    cv::Mat mat;
};

} // namespace NvKit
