#include "OpenCvPictureFileModule.h"

#include <opencv2/imgcodecs.hpp>
#include <vector>

namespace NvKitPictureFiles {

cv::Mat OpenCvPictureFileModule::decode(const cv::Mat& encoded, bool grey) const {
    if (encoded.empty()) {
        return {};
    }
    try {
        return cv::imdecode(encoded, grey ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        return {};
    }
}

bool OpenCvPictureFileModule::write(const std::string& path, const cv::Mat& bgr) const {
    try {
        return cv::imwrite(path, bgr, std::vector<int>());
    } catch (const cv::Exception&) {
        return false;
    }
}

} // namespace NvKitPictureFiles
