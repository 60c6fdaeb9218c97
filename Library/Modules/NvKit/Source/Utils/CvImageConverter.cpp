/*
 * Converts between QImage and cv::Mat both ways. Each conversion first wraps the source pixels in
 * a view that copies nothing, then copies or colour-converts them into storage the result owns, so
 * the result outlives the source.
 */
#include "NvKit/Source/Utils/CvImageConverter.h"

#include <opencv2/imgproc.hpp>

namespace NvKit {

cv::Mat CvImageConverter::toMat(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    if (image.format() == QImage::Format_Grayscale8) {
        const cv::Mat view(image.height(), image.width(), CV_8UC1, const_cast<uchar*>(image.constBits()),
                           static_cast<std::size_t>(image.bytesPerLine()));
        // The view borrows the image's buffer and follows its row padding through bytesPerLine;
        // clone gives the matrix storage of its own.
        return view.clone();
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) {
        return {};
    }
    const cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                       static_cast<std::size_t>(rgb.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(view, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

QImage CvImageConverter::toQImage(const cv::Mat& mat) {
    if (mat.empty() || mat.dims != 2) {
        return {};
    }
    QImage::Format format;
    if (mat.type() == CV_8UC3) {
        format = QImage::Format_RGB888;
    } else if (mat.type() == CV_8UC1) {
        format = QImage::Format_Grayscale8;
    } else {
        return {};
    }
    const QImage view(mat.data, mat.cols, mat.rows, static_cast<qsizetype>(mat.step[0]), format);
    // The view borrows mat.data with the matrix's row stride; copy detaches the image from it.
    return view.copy();
}

} // namespace NvKit
