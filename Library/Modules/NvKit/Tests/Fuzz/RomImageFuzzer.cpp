// A ROM image file comes out of a package: any JSON must give an image or none, and each record's data
// must be what its kind allows.
#include "NvKit/Source/Model/RomFile/VrlxRomWrap.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"

#include <QJsonDocument>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::optional<NvKit::InstallationSettings> settings =
        NvKit::InstallationSettings{"0123456789abcdefghijklmnopqrstuv", "IV-for-the-test!", "TESTTAG"};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const auto image = NvKit::VrlxRomWrap::fromJson(document.object(), settings);
    if (!image) {
        return 0;
    }
    for (std::size_t i = 0; i < image->datas.size(); ++i) {
        const auto& record = image->datas[i];
        if (record.index != static_cast<int>(i) ||
            (record.encryptId != 0 && record.data.size() != record.length)) {
            std::abort();
        }
    }
    return 0;
}
