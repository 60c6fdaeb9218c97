#pragma once

// Picture files (BMP, PNG and the other formats OpenCV reads) are decoded and written by OpenCV's
// picture-file codecs, which pull in well over a hundred shared libraries that the first window does not
// need. They live in the private module "NvKitPictureFiles", which NvKit loads the first time a picture
// file is read or written (Utils/ResourcesUtils/PrivateModules.h); neither NvKit nor the program links
// them. NvCvImage is the one user:
//
//     auto* files = PrivateModules::instance<PictureFileModule>(PictureFileModule::moduleName);
//     if (files == nullptr) { return nullptr; } // the installation is broken: the program is stopping
//     const cv::Mat grey = files->decode(encoded, true);
//
// Any thread may use it.

#include <QtPlugin>
#include <cstdint>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

namespace NvKit {

class PictureFileModule {
public:
    static constexpr const char* moduleName = "NvKitPictureFiles";

    virtual ~PictureFileModule() = default;

    // The picture that the bytes of a picture file hold (`encoded`: one row of 8-bit elements, only read),
    // as one grey channel or in blue, green, red order; an empty matrix when they hold none that decodes.
    virtual cv::Mat decode(const cv::Mat& encoded, bool grey) const = 0;

    // The bytes of a picture file of `bgr` (channels in blue, green, red order) in the format that
    // `extension` ("bmp", "png"...) names; none when it names no picture format or the encoder fails.
    // Writing them is the caller's: a file the user chose is replaced only once it is complete.
    virtual std::optional<std::vector<std::uint8_t>> encode(const std::string& extension,
                                                            const cv::Mat& bgr) const = 0;
};

} // namespace NvKit

Q_DECLARE_INTERFACE(NvKit::PictureFileModule, "org.nolvane.NvKit.PictureFileModule/2")
