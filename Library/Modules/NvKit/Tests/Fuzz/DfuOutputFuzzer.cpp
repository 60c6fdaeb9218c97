// What dfu-util prints is outside input: any output must give listing lines that each make a device with
// a model id in range, a flash layout whose pages hold the block asked about, and progress values that are
// numbers, the same however the reads cut the output, never a crash.
#include "NvKit/Source/Model/Device/NvDfuDevice.h"
#include "NvKit/Source/Utils/UsbUtils/DfuUtils.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray output(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& line : NvKit::DfuUtils::listingLines(output)) {
        const auto device = NvKit::NvDfuDevice::fromLine(line);
        if (device && (device->modelId() < 0 || device->modelId() > 0x3FF || device->path().isEmpty())) {
            std::abort();
        }
        const auto layout =
            device ? NvKit::DfuUtils::internalFlashLayout(output, device->path()) : std::nullopt;
        const auto span = layout ? layout->pagesTouched(0x0801F800, 5000) : std::nullopt;
        if (span &&
            (span->start > 0x0801F800 || std::uint64_t(span->start) + span->length < 0x0801F800 + 5000)) {
            std::abort();
        }
    }
    if (const auto percent = NvKit::DfuUtils::progressIn(output)) {
        if (!std::isfinite(*percent) || *percent < 0) {
            std::abort();
        }
    }
    NvKit::DfuProgressScanner whole;
    const std::vector<double> atOnce = whole.feed(output);
    NvKit::DfuProgressScanner halves;
    std::vector<double> cut = halves.feed(output.left(output.size() / 2));
    for (double percent : halves.feed(output.mid(output.size() / 2))) {
        cut.push_back(percent);
    }
    for (double percent : atOnce) {
        if (!std::isfinite(percent) || percent < 0) {
            std::abort();
        }
    }
    // Only a run of more digits and points than any percentage has may be read differently.
    static const QRegularExpression longNumber(QStringLiteral("[0-9.]{64}"));
    if (cut != atOnce && !longNumber.match(QString::fromLatin1(output)).hasMatch()) {
        std::abort();
    }
    return 0;
}
