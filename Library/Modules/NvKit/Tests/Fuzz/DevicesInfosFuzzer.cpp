// The device description file comes with the installation: any JSON must give each property its value
// or its default, never a crash or a picture offset that the display size cannot have.
#include "NvKit/Source/Model/Device/DevicesInfos.h"
#include "NvKit/Source/Model/Device/NvDfuDevice.h"

#include <QJsonDocument>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!document.isObject()) {
        return 0;
    }
    const auto table = NvKit::DevicesInfos::replacement().overrideWith(
        std::make_shared<NvKit::DevicesInfos>(NvKit::DevicesInfos::fromObject(document.object())));
    for (int modelId : {0, 1, 54, 136, 1023}) {
        NvKit::NvDfuDevice device(modelId, QStringLiteral("1-1"), QStringLiteral("S"), QStringLiteral("line"),
                                  QStringLiteral("1"), {});
        const QSizeF lcd = device.lcdSize();
        (void)device.name();
        (void)device.modelName();
        (void)device.companyId();
        (void)device.maxPower();
        (void)device.minPower();
        (void)device.lcdLightTable();
        (void)device.imgAddress();
        (void)device.paraAddress();
        (void)device.writeImgEnable();
        const std::uint32_t offset = device.imgOffset();
        if (!device.currentDeviceInfo() && (lcd != QSizeF(128, 32) || offset != 512)) {
            std::abort();
        }
        (void)device.generateImageData(0);
    }
    return 0;
}
