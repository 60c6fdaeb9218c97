/*
 * Builds display pictures from platform images, matrices, picture files and BMP bytes, and writes
 * them back to files. Every path to a new picture ends in adopt, whose setImgMat turns what the
 * decoder or caller gives into the stored red, green, blue matrix, so an existing picture has
 * always passed its checks. File bytes are read with a size cap, and a BMP header's claimed sides
 * are checked before anything is decoded. Decoding and encoding go through the separately loaded
 * codec module, and pixel reads and writes map a point to a column and row through cell.
 */
#include "NvKit/Source/Model/Customize/NvCvImage.h"

#include "NvKit/Source/Model/Customize/PictureFileModule.h"
#include "NvKit/Source/Utils/CvImageConverter.h"
#include "NvKit/Source/Utils/ResourcesUtils/PrivateModules.h"
#include "NvKit/Source/Utils/UsbUtils/FileBytes.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <opencv2/imgproc.hpp>

namespace NvKit {

namespace {

// The codecs, loaded the first time a picture file is read or written; null when the installation lacks
// them (the program is then stopping).
const PictureFileModule* pictureFiles() {
    return PrivateModules::instance<PictureFileModule>(QString::fromLatin1(PictureFileModule::moduleName));
}

// The BMP file header and the sides in the info header after it, little-endian. The oldest info header
// (12 bytes) holds unsigned 16-bit sides; every later one (40 bytes or more) signed 32-bit sides, the
// height negative for rows stored top down.
namespace Bmp {
constexpr std::size_t signature = 0; // "BM"
constexpr std::size_t infoHeaderSize = 14;
constexpr std::size_t coreWidth = 18;
constexpr std::size_t coreHeight = 20;
constexpr std::size_t width = 18;
constexpr std::size_t height = 22;
constexpr std::uint32_t coreHeaderBytes = 12;
constexpr std::uint32_t infoHeaderBytes = 40;
} // namespace Bmp

// Only the two signature bytes are checked here; the sides the header claims are bmpSidesAllowed's
// concern.
bool isBmp(Plinthkit::ByteView bytes) {
    return bytes.size() >= Bmp::signature + 2 && bytes[Bmp::signature] == 'B' &&
           bytes[Bmp::signature + 1] == 'M';
}

// Whether the header is one the decoder knows and claims sides from 1 to NvCvImage::maxFileSide.
bool bmpSidesAllowed(Plinthkit::ByteView bytes) {
    // Bytes too short to hold the header size give no value and are refused at once.
    const auto headerSize = Plinthkit::readNum<std::uint32_t>(bytes, Bmp::infoHeaderSize);
    if (!headerSize) {
        return false;
    }
    // The sides are widened to 64 bits, so llabs of the most negative 32-bit height cannot
    // overflow.
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    // Any header size other than 12, or 40 and more, leaves both sides without a value, so the
    // file is refused. Example: a 40-byte header with width 300 and height -200 (top down) passes,
    // because only the magnitudes 300 and 200 are compared with 1 and 1024.
    if (*headerSize == Bmp::coreHeaderBytes) {
        width = Plinthkit::readNum<std::uint16_t>(bytes, Bmp::coreWidth);
        height = Plinthkit::readNum<std::uint16_t>(bytes, Bmp::coreHeight);
    } else if (*headerSize >= Bmp::infoHeaderBytes) {
        width = Plinthkit::readNum<std::int32_t>(bytes, Bmp::width);
        height = Plinthkit::readNum<std::int32_t>(bytes, Bmp::height);
    }
    const auto allowed = [](std::optional<std::int64_t> side) {
        return side && std::llabs(*side) >= 1 && std::llabs(*side) <= NvCvImage::maxFileSide;
    };
    return allowed(width) && allowed(height);
}

cv::Mat decode(Plinthkit::ByteView bytes, bool grey) {
    // The cap also keeps the size within int for the matrix below, and empty input is refused
    // before the codecs are loaded.
    if (bytes.empty() || bytes.size() > NvCvImage::maxFileBytes) {
        return {};
    }
    const auto* files = pictureFiles();
    if (files == nullptr) {
        return {};
    }
    // The decoder only reads the bytes.
    const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8U, const_cast<std::uint8_t*>(bytes.data()));
    // Gives one grey channel, or blue, green, red; on failure an empty matrix, which adopt then
    // refuses.
    return files->decode(encoded, grey);
}

std::optional<Plinthkit::Bytes> readPictureFile(const QString& path) {
    return FileBytes::read(std::filesystem::path(QFile::encodeName(path).toStdString()), nullptr,
                           NvCvImage::maxFileBytes);
}

} // namespace

std::shared_ptr<NvCvImage> NvCvImage::adopt(const cv::Mat& source) {
    // The constructor is private, so the object is made with new, and it is kept only if setImgMat
    // accepts the matrix.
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
    const auto bytes = readPictureFile(path);
    // Only BMP files get the side check; other formats go straight to the decoder, bounded only by
    // the byte cap.
    if (!bytes || (isBmp(*bytes) && !bmpSidesAllowed(*bytes))) {
        return nullptr;
    }
    return adopt(decode(*bytes, isGray));
}

std::shared_ptr<NvCvImage> NvCvImage::fromBmpFile(const QString& path) {
    const auto bytes = readPictureFile(path);
    return bytes ? fromBmpData(*bytes) : nullptr;
}

std::shared_ptr<NvCvImage> NvCvImage::fromBmpData(Plinthkit::ByteView bytes) {
    if (!isBmp(bytes) || !bmpSidesAllowed(bytes)) {
        return nullptr;
    }
    // Always decoded as grey, so the picture ends with three equal channels.
    return adopt(decode(bytes, true));
}

std::shared_ptr<NvCvImage> NvCvImage::fromMat(const cv::Mat& source) {
    return adopt(source);
}

bool NvCvImage::setImgMat(const cv::Mat& source) {
    if (source.empty() || source.dims != 2 || source.depth() != CV_8U) {
        return false;
    }
    // Converting into a separate matrix and assigning only at the end keeps the old picture whole
    // on refusal. Example: a two-channel matrix reaches default and returns false without touching
    // mat.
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
    // Truncation towards zero: (2.7, 0.3) gives column 2, row 0.
    return std::pair{static_cast<int>(point.x()), static_cast<int>(point.y())};
}

std::optional<std::array<std::uint8_t, 3>> NvCvImage::pixelAt(int column, int row) const {
    // The type check guards at<Vec3b>; a matrix made by setImgMat always has three 8-bit channels.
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
    // Example: bytes 255, 200, 0 read as full red, no green and no blue.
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
    // at takes the row first, so the pair's second member comes first here.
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
    // Converting into a copy leaves the stored matrix in red, green, blue order.
    cv::cvtColor(mat, bgr, cv::COLOR_RGB2BGR);
    // The suffix picks the format: "pic.bmp" passes "bmp", and a path with no suffix passes an
    // empty string.
    const auto bytes = files->encode(QFileInfo(path).suffix().toStdString(), bgr);
    return bytes && FileBytes::save(std::filesystem::path(QFile::encodeName(path).toStdString()), *bytes);
}

std::shared_ptr<NvCvImage> NvCvImage::copy() const {
    std::shared_ptr<NvCvImage> duplicate(new NvCvImage());
    // clone copies the pixels, unlike imgMat's shared header, so editing one picture never shows
    // in the other.
    duplicate->mat = mat.clone();
    return duplicate;
}

} // namespace NvKit
