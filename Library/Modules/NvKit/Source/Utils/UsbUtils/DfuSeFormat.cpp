/*
 * Reads DfuSe firmware files from a byte view. frameError checks the prefix signature and version
 * first, then the suffix. parse throws on a frame error; otherwise it collects the suffix's
 * bcdDevice, the first target name that starts with "V", and whether the suffix CRC matches. image
 * repeats the frame check, then walks targets and elements with every offset bounded by the image
 * end, and reports the first fault through the optional failure string. modelIds pairs models that
 * share firmware.
 */
#include "NvKit/Source/Utils/UsbUtils/DfuSeFormat.h"

#include "NvKit/Source/Model/NvError.h"

#include <QByteArrayView>
#include <algorithm>
#include <array>
#include <string_view>
#include <zlib.h>

namespace NvKit {

namespace {

using Plinthkit::ByteView;

using Prefix = DfuSeFormat::Prefix;
using Suffix = DfuSeFormat::Suffix;
using Target = DfuSeFormat::Target;
using Element = DfuSeFormat::Element;

// These are pairs of model ids; modelIds returns either member of a pair followed by its partner.
constexpr std::array<std::pair<int, int>, 3> sharedFirmware{{{14, 54}, {32, 35}, {34, 36}}};

bool textAt(ByteView file, std::size_t at, std::string_view text) {
    // The check is split in two so that at + text.size() cannot overflow: a match needs at inside
    // the file and enough bytes after it.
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
    // The scan stops at the last start where the signature and at least one byte after it still
    // fit.
    const std::size_t last = file.size() - signature.size() - 1;
    // Every byte offset is tried, not just target boundaries, so the first "Target" text anywhere
    // in the file decides the name.
    for (std::size_t i = 0; i <= last; ++i) {
        if (!textAt(file, i + Target::signature, signature)) {
            continue;
        }
        const std::size_t start = i + Target::name;
        // A signature found near the end can leave its name offset past the file; that gives no
        // version rather than a read outside.
        if (start >= file.size()) {
            return std::nullopt;
        }
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(start);
        // The name must end in a zero byte inside the file; otherwise there is no version.
        const auto end = std::find(begin, file.end(), std::uint8_t{0});
        if (end == file.end()) {
            return std::nullopt;
        }
        const QByteArrayView name(reinterpret_cast<const char*>(&*begin), end - begin);
        // Only valid UTF-8 that begins with "V" counts; "V1.2" yields "1.2".
        if (!name.isValidUtf8() || !name.startsWith('V')) {
            return std::nullopt;
        }
        return QString::fromUtf8(name.sliced(1));
    }
    return std::nullopt;
}

// The checks of the prefix and the suffix, in their order.
std::optional<VrlFileReadError> frameError(ByteView file) {
    if (!textAt(file, Prefix::signature, DfuSeFormat::prefixSignature)) {
        return VrlFileReadError::signatureError;
    }
    // readNum gives none past the file's end, which compares unequal, so a file that ends right
    // after "DfuSe" is a version error.
    if (Plinthkit::readNum<std::uint8_t>(file, Prefix::formatVersion) != DfuSeFormat::formatVersion) {
        return VrlFileReadError::fileVersionError;
    }
    const std::size_t count = file.size();
    // count < suffixLength is tested first so that the offsets counted back from the end cannot
    // wrap.
    if (count < DfuSeFormat::suffixLength ||
        !textAt(file, count - Suffix::signature, DfuSeFormat::suffixSignature) ||
        file[count - Suffix::length] != DfuSeFormat::suffixLength ||
        Plinthkit::readNum<std::uint16_t>(file, count - Suffix::bcdDfu) != DfuSeFormat::bcdDfu) {
        return VrlFileReadError::suffixError;
    }
    return std::nullopt;
}

// This does nothing when the caller passed no failure string.
void note(QString* failure, const QString& why) {
    if (failure != nullptr) {
        *failure = why;
    }
}

} // namespace

DfuSeFacts DfuSeFormat::parse(ByteView file) {
    if (const auto error = frameError(file)) {
        throw NvError(*error);
    }
    const std::size_t count = file.size();
    DfuSeFacts facts;
    // frameError has ensured that the file holds the 16-byte suffix, so these offsets from the end
    // lie inside it.
    facts.bcdDevice = Plinthkit::getNum<std::uint16_t>(file, count - Suffix::bcdDevice);
    facts.target = targetVersion(file);
    // The CRC covers every byte before its own 4 bytes, including the other 12 bytes of the
    // suffix.
    facts.crcMatches = Plinthkit::getNum<std::uint32_t>(file, count - Suffix::crc) ==
                       suffixCrc(file.first(count - Suffix::crc));
    return facts;
}

std::optional<DfuSeImage> DfuSeFormat::image(ByteView file, QString* failure) {
    if (const auto error = frameError(file)) {
        note(failure,
             *error == VrlFileReadError::signatureError ? QStringLiteral("it does not begin with \"DfuSe\"")
             : *error == VrlFileReadError::fileVersionError ? QStringLiteral("its format version is not 1")
                                                            : QStringLiteral("it has no DFU 1.1 suffix"));
        return std::nullopt;
    }
    // Everything between the prefix and the suffix belongs to a target: dfu-util writes nothing of bytes
    // it cannot place and says only that they were left over.
    const std::size_t end = file.size() - suffixLength;
    const auto stated = Plinthkit::readNum<std::uint32_t>(file, Prefix::imageSize);
    // For example, a 1000-byte file must state 984 here. A field that cannot be read shows as 0 in
    // the message.
    if (!stated || *stated != end) {
        note(failure, QStringLiteral("its prefix states an image of %1 bytes, but %2 bytes come before "
                                     "its suffix")
                          .arg(stated.value_or(0))
                          .arg(end));
        return std::nullopt;
    }
    const auto targetCount = Plinthkit::readNum<std::uint8_t>(file, Prefix::targetCount);
    if (!targetCount || *targetCount == 0) {
        note(failure, QStringLiteral("it holds no target"));
        return std::nullopt;
    }
    DfuSeImage image;
    // Targets start right after the 11-byte prefix and follow one another without gaps.
    std::size_t at = Prefix::length;
    for (int t = 1; t <= *targetCount; ++t) {
        // at > end guards the subtraction that follows; each target needs its whole 274-byte
        // header before its signature is checked.
        if (at > end || end - at < Target::length || !textAt(file, at + Target::signature, targetSignature)) {
            note(failure, QStringLiteral("target %1 of %2 is not in the image").arg(t).arg(*targetCount));
            return std::nullopt;
        }
        DfuSeImage::Target target;
        target.alternateSetting = Plinthkit::getNum<std::uint8_t>(file, at + Target::alternateSetting);
        const std::uint32_t elementCount = Plinthkit::getNum<std::uint32_t>(file, at + Target::elementCount);
        const std::uint32_t size = Plinthkit::getNum<std::uint32_t>(file, at + Target::size);
        at += Target::length;
        // end - at cannot wrap, because the header check above left at <= end.
        if (size > end - at) {
            note(failure, QStringLiteral("target %1 states %2 bytes of elements, but only %3 bytes follow it")
                              .arg(t)
                              .arg(size)
                              .arg(end - at));
            return std::nullopt;
        }
        // targetEnd <= end, so the element checks below only need the target's own bound.
        const std::size_t targetEnd = at + size;
        // Each element takes at least its header, so the walk ends within the target however many the
        // count states.
        std::uint32_t found = 0;
        while (found < elementCount) {
            if (targetEnd - at < Element::length) {
                note(failure, QStringLiteral("target %1 states %2 elements, but its %3 bytes hold %4")
                                  .arg(t)
                                  .arg(elementCount)
                                  .arg(size)
                                  .arg(found));
                return std::nullopt;
            }
            const std::uint32_t address = Plinthkit::getNum<std::uint32_t>(file, at + Element::address);
            const std::uint32_t length = Plinthkit::getNum<std::uint32_t>(file, at + Element::size);
            at += Element::length;
            ++found;
            // This is checked after at passes the header, so length is compared with the data
            // bytes that remain. A header at 100 in a target ending at 150 leaves 42.
            if (length > targetEnd - at) {
                note(failure, QStringLiteral("element %1 of target %2 states %3 bytes, but its target holds "
                                             "%4 more")
                                  .arg(found)
                                  .arg(t)
                                  .arg(length)
                                  .arg(targetEnd - at));
                return std::nullopt;
            }
            at += length;
            target.elements.push_back({address, length});
        }
        // Bytes left within the stated size after the last counted element also fail; the
        // message's last figure is what the elements used.
        if (at != targetEnd) {
            note(failure, QStringLiteral("target %1 states %2 bytes of elements, but its %3 elements take %4")
                              .arg(t)
                              .arg(size)
                              .arg(found)
                              .arg(size - (targetEnd - at)));
            return std::nullopt;
        }
        image.targets.push_back(target);
    }
    // The image length already matched, so any bytes past the last target are refused here.
    if (at != end) {
        note(failure, QStringLiteral("%1 bytes after its last target belong to none").arg(end - at));
        return std::nullopt;
    }
    // The frame check guarantees these suffix offsets are inside the file.
    image.idVendor = Plinthkit::getNum<std::uint16_t>(file, file.size() - Suffix::idVendor);
    image.idProduct = Plinthkit::getNum<std::uint16_t>(file, file.size() - Suffix::idProduct);
    return image;
}

bool DfuSeImage::isFor(NvUsbKit::UsbIdentify identity) const {
    constexpr std::uint16_t any = 0xFFFF;
    return (idVendor == any || idVendor == identity.venderId) &&
           (idProduct == any || idProduct == identity.productId);
}

std::uint32_t DfuSeFormat::suffixCrc(ByteView bytes) {
    // zlib's CRC-32 ends with the inversion that the suffix leaves out.
    return static_cast<std::uint32_t>(crc32_z(0, bytes.data(), bytes.size())) ^ 0xFFFFFFFFu;
}

// An id that is not listed returns alone. A listed id comes first either way, whichever side of
// its pair it sits on.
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
