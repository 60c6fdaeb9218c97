#include "NvKit/Source/Utils/ResourcesUtils/ZipCentralDirectory.h"

#include <algorithm>

namespace NvKit {

namespace {

using Plinthkit::Bytes;
using Plinthkit::readNum;

constexpr std::uint32_t beyondThirtyTwoBits = 0xFFFFFFFF;
constexpr std::size_t longestComment = 65535;

struct Directory {
    std::uint64_t size;
    std::uint64_t offset;
};

// The directory's place from the end record, or from the zip64 end record when the end record says so.
std::optional<Directory> findDirectory(const ZipCentralDirectory::ReadAt& readAt, std::uint64_t fileSize) {
    using End = ZipCentralDirectory::EndRecord;
    using Locator = ZipCentralDirectory::Zip64Locator;
    using End64 = ZipCentralDirectory::Zip64EndRecord;
    const auto tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, longestComment + End::size));
    const auto tail = readAt(fileSize - tailSize, tailSize);
    if (!tail || tail->size() < End::size) {
        return std::nullopt;
    }
    std::optional<std::size_t> end;
    for (std::size_t i = tail->size() - End::size + 1; i-- > 0;) {
        if (readNum<std::uint32_t>(*tail, i + End::signature) == ZipCentralDirectory::endSignature) {
            end = i;
            break;
        }
    }
    if (!end) {
        return std::nullopt;
    }
    Directory directory{*readNum<std::uint32_t>(*tail, *end + End::directorySize),
                        *readNum<std::uint32_t>(*tail, *end + End::directoryOffset)};
    if (directory.size != beyondThirtyTwoBits && directory.offset != beyondThirtyTwoBits) {
        return directory;
    }
    if (*end < Locator::size) {
        return std::nullopt;
    }
    const std::size_t locator = *end - Locator::size;
    const auto recordAt = readNum<std::uint64_t>(*tail, locator + Locator::recordOffset);
    if (readNum<std::uint32_t>(*tail, locator + Locator::signature) !=
            ZipCentralDirectory::zip64LocatorSignature ||
        !recordAt) {
        return std::nullopt;
    }
    const auto record = readAt(*recordAt, End64::size);
    if (!record ||
        readNum<std::uint32_t>(*record, End64::signature) != ZipCentralDirectory::zip64EndSignature) {
        return std::nullopt;
    }
    return Directory{*readNum<std::uint64_t>(*record, End64::directorySize),
                     *readNum<std::uint64_t>(*record, End64::directoryOffset)};
}

} // namespace

bool ZipCentralDirectory::storedNameHasNul(const ReadAt& readAt, std::uint64_t fileSize) {
    const auto place = findDirectory(readAt, fileSize);
    if (!place || place->size > maxDirectorySize || place->offset > fileSize ||
        fileSize - place->offset < place->size) {
        return false;
    }
    const auto directory = readAt(place->offset, static_cast<std::size_t>(place->size));
    if (!directory) {
        return false;
    }
    std::size_t at = 0;
    while (readNum<std::uint32_t>(*directory, at + Entry::signature) == entrySignature) {
        const auto nameLength = readNum<std::uint16_t>(*directory, at + Entry::nameLength);
        const auto extraLength = readNum<std::uint16_t>(*directory, at + Entry::extraLength);
        const auto commentLength = readNum<std::uint16_t>(*directory, at + Entry::commentLength);
        if (!nameLength || !extraLength || !commentLength ||
            directory->size() - at < Entry::name + *nameLength) {
            return false;
        }
        const auto name = Plinthkit::ByteView(*directory).subspan(at + Entry::name, *nameLength);
        if (std::find(name.begin(), name.end(), std::uint8_t{0}) != name.end()) {
            return true;
        }
        at += Entry::name + *nameLength + *extraLength + *commentLength;
    }
    return false;
}

} // namespace NvKit
