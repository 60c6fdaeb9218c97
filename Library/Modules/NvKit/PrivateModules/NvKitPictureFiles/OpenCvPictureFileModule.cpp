/*
 * Decodes and encodes picture bytes with OpenCV's codecs, and turns every failure into an empty
 * result rather than an exception.
 */
#include "OpenCvPictureFileModule.h"

#include <opencv2/imgcodecs.hpp>
#include <vector>

namespace NvKitPictureFiles {

cv::Mat OpenCvPictureFileModule::decode(const cv::Mat& encoded, bool grey) const {
    // An empty buffer gives an empty picture without calling OpenCV.
    if (encoded.empty()) {
        return {};
    }
    try {
        // Grey asks for one channel, otherwise a three-channel BGR picture; undecodable bytes give
        // an empty Mat.
        return cv::imdecode(encoded, grey ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        return {};
    }
}

std::optional<std::vector<std::uint8_t>> OpenCvPictureFileModule::encode(const std::string& extension,
                                                                         const cv::Mat& bgr) const {
    std::vector<std::uint8_t> bytes;
    try {
        // The extension comes without its dot: "png" becomes ".png", which picks the encoder.
        if (!cv::imencode("." + extension, bgr, bytes, std::vector<int>())) {
            return std::nullopt;
        }
    } catch (const cv::Exception&) {
        // No encoder for the extension.
        return std::nullopt;
    }
    return bytes;
}

} // namespace NvKitPictureFiles
