#pragma once

#include <QImage>
#include <opencv2/core.hpp>

namespace NvKit {

// Conversions between platform images and OpenCV matrices.
class CvImageConverter {
public:
    // The image's pixels as an 8-bit matrix: one channel for a grey image, otherwise three channels in
    // OpenCV's blue, green, red order (alpha is dropped). Empty for a null image.
    static cv::Mat toMat(const QImage& image);

    // An image that shows the matrix element by element: an 8-bit three-channel matrix read as red,
    // green, blue, or a one-channel matrix as grey. A null image for any other matrix.
    static QImage toQImage(const cv::Mat& mat);
};

} // namespace NvKit
