#include "NvKit/Source/Utils/UsbUtils/DfuSeFormat.h"

#include "NvKit/Source/Model/NvError.h"

#include <QByteArrayView>
#include <algorithm>
#include <array>
#include <string_view>

namespace NvKit {

namespace {

using Plinthkit::ByteView;

using Prefix = DfuSeFormat::Prefix;
using Suffix = DfuSeFormat::Suffix;
using Target = DfuSeFormat::Target;

constexpr std::array<std::pair<int, int>, 3> sharedFirmware{{{14, 54}, {32, 35}, {34, 36}}};

bool textAt(ByteView file, std::size_t at, std::string_view text) {
    if (at > file.size() || file.size() - at < text.size()) {
        return false;
    }
    return std::equal(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::optional<QString> targetVersion(ByteView file) {
    constexpr std::string_view signature = DfuSeFormat::targetSignature;
    if (file.size() < signature.size() + 1) {
        return std::nullopt;
    }
    const std::size_t last = file.size() - signature.size() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
        if (!textAt(file, i + Target::signature, signature)) {
            continue;
        }
        const std::size_t start = i + Target::name;
        if (start >= file.size()) {
            return std::nullopt;
        }
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(start);
        const auto end = std::find(begin, file.end(), std::uint8_t{0});
        if (end == file.end()) {
            return std::nullopt;
        }
        const QByteArrayView name(reinterpret_cast<const char*>(&*begin), end - begin);
        if (!name.isValidUtf8() || !name.startsWith('V')) {
            return std::nullopt;
        }
        return QString::fromUtf8(name.sliced(1));
    }
    return std::nullopt;
}

} // namespace

DfuSeFacts DfuSeFormat::parse(ByteView file) {
    if (!textAt(file, Prefix::signature, prefixSignature)) {
        throw NvError(VrlFileReadError::signatureError);
    }
    if (Plinthkit::readNum<std::uint8_t>(file, Prefix::formatVersion) != formatVersion) {
        throw NvError(VrlFileReadError::fileVersionError);
    }
    const std::size_t count = file.size();
    if (count < suffixLength || !textAt(file, count - Suffix::signature, suffixSignature) ||
        file[count - Suffix::length] != suffixLength ||
        Plinthkit::readNum<std::uint16_t>(file, count - Suffix::bcdDfu) != bcdDfu) {
        throw NvError(VrlFileReadError::suffixError);
    }
    DfuSeFacts facts;
    facts.bcdDevice = Plinthkit::getNum<std::uint16_t>(file, count - Suffix::bcdDevice);
    facts.target = targetVersion(file);
    return facts;
}

std::vector<int> DfuSeFormat::modelIds(int modelId) {
    for (const auto& [a, b] : sharedFirmware) {
        if (modelId == a) {
            return {a, b};
        }
        if (modelId == b) {
            return {b, a};
        }
    }
    return {modelId};
}

} // namespace NvKit
