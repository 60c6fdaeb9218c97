#include "NvKit/Source/Model/Customize/NvCvImage.h"

#include "NvKit/Source/Model/Customize/PictureFileModule.h"
#include "NvKit/Source/Utils/CvImageConverter.h"
#include "NvKit/Source/Utils/ResourcesUtils/PrivateModules.h"

#include <QFile>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

namespace NvKit {

namespace {

// The codecs, loaded the first time a picture file is read or written; null when the installation lacks
// them (the program is then stopping).
const PictureFileModule* pictureFiles() {
    return PrivateModules::instance<PictureFileModule>(QString::fromLatin1(PictureFileModule::moduleName));
}

} // namespace

std::shared_ptr<NvCvImage> NvCvImage::adopt(const cv::Mat& source) {
    std::shared_ptr<NvCvImage> picture(new NvCvImage());
    if (!picture->setImgMat(source)) {
        return nullptr;
    }
    return picture;
}

std::shared_ptr<NvCvImage> NvCvImage::fromImage(const QImage& image) {
    return adopt(CvImageConverter::toMat(image));
}

std::shared_ptr<NvCvImage> NvCvImage::fromFile(const QString& path, bool isGray) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<int>::max()) {
        return nullptr;
    }
    const auto* files = pictureFiles();
    if (files == nullptr) {
        return nullptr;
    }
    // The decoder only reads the bytes.
    const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8U, bytes.data());
    return adopt(files->decode(encoded, isGray));
}

std::shared_ptr<NvCvImage> NvCvImage::fromMat(const cv::Mat& source) {
    return adopt(source);
}

bool NvCvImage::setImgMat(const cv::Mat& source) {
    if (source.empty() || source.dims != 2 || source.depth() != CV_8U) {
        return false;
    }
    cv::Mat converted;
    switch (source.channels()) {
    case 1:
        cv::cvtColor(source, converted, cv::COLOR_GRAY2RGB);
        break;
    case 3:
    case 4:
        cv::cvtColor(source, converted, cv::COLOR_BGR2RGB);
        break;
    default:
        return false;
    }
    mat = converted;
    return true;
}

QImage NvCvImage::image() const {
    return CvImageConverter::toQImage(mat);
}

std::optional<std::pair<int, int>> NvCvImage::cell(QPointF point) const {
    // Negative or non-finite coordinates are outside; truncating -0.5 to 0 would wrongly land inside.
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()) || point.x() < 0 || point.y() < 0 ||
        point.x() >= mat.cols || point.y() >= mat.rows) {
        return std::nullopt;
    }
    return std::pair{static_cast<int>(point.x()), static_cast<int>(point.y())};
}

std::optional<std::array<std::uint8_t, 3>> NvCvImage::pixelAt(int column, int row) const {
    if (column < 0 || row < 0 || column >= mat.cols || row >= mat.rows || mat.type() != CV_8UC3) {
        return std::nullopt;
    }
    const auto& element = mat.at<cv::Vec3b>(row, column);
    return std::array<std::uint8_t, 3>{element[0], element[1], element[2]};
}

QColor NvCvImage::getPixelColorAt(QPointF point) const {
    const auto at = cell(point);
    const auto pixel = at ? pixelAt(at->first, at->second) : std::nullopt;
    if (!pixel) {
        return QColor(255, 255, 255);
    }
    const auto full = [](std::uint8_t channel) { return channel == 255 ? 255 : 0; };
    return QColor(full((*pixel)[0]), full((*pixel)[1]), full((*pixel)[2]));
}

bool NvCvImage::setPixelColorAt(QPointF point, const QColor& color) {
    const auto at = cell(point);
    if (!at || mat.type() != CV_8UC3) {
        return false;
    }
    // QColor keeps its components within 0 to 255, so nothing wraps.
    const QColor rgb = color.toRgb();
    mat.at<cv::Vec3b>(at->second, at->first) =
        cv::Vec3b(static_cast<std::uint8_t>(rgb.red()), static_cast<std::uint8_t>(rgb.green()),
                  static_cast<std::uint8_t>(rgb.blue()));
    return true;
}

bool NvCvImage::saveToFile(const QString& path) const {
    if (mat.empty()) {
        return false;
    }
    const auto* files = pictureFiles();
    if (files == nullptr) {
        return false;
    }
    // Image files hold blue, green, red; the picture holds red, green, blue.
    cv::Mat bgr;
    cv::cvtColor(mat, bgr, cv::COLOR_RGB2BGR);
    return files->write(QFile::encodeName(path).toStdString(), bgr);
}

std::shared_ptr<NvCvImage> NvCvImage::copy() const {
    std::shared_ptr<NvCvImage> duplicate(new NvCvImage());
    duplicate->mat = mat.clone();
    return duplicate;
}

} // namespace NvKit
