#pragma once

// The picture files through OpenCV's own codecs (imgcodecs): the only piece that links them.

#include "NvKit/Source/Model/Customize/PictureFileModule.h"

#include <QObject>

namespace NvKitPictureFiles {

class OpenCvPictureFileModule : public QObject, public NvKit::PictureFileModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.nolvane.NvKit.PictureFileModule/2")
    Q_INTERFACES(NvKit::PictureFileModule)
public:
    cv::Mat decode(const cv::Mat& encoded, bool grey) const override;
    std::optional<std::vector<std::uint8_t>> encode(const std::string& extension,
                                                    const cv::Mat& bgr) const override;
};

} // namespace NvKitPictureFiles
