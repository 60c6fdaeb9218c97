/*
 * Finds the zip end record in a file's tail and checks that it fits the file, reading through a
 * caller-supplied ReadAt. locate scans backwards for the signature and asks fittingDirectory where
 * each candidate places the directory, following the zip64 locator and record when one is present.
 * storedNameHasNul then walks the directory entries at that place and reports a NUL byte in any
 * stored name.
 */
#include "NvKit/Source/Utils/ResourcesUtils/ZipCentralDirectory.h"

#include <algorithm>

namespace NvKit {

namespace {

using Plinthkit::Bytes;
using Plinthkit::getNum;
using Plinthkit::readNum;
using Directory = ZipCentralDirectory::Directory;

// A 32-bit field holding this value defers to the zip64 end record.
constexpr std::uint32_t beyondThirtyTwoBits = 0xFFFFFFFF;
constexpr std::size_t longestComment = 65535;

// The directory of the end record at `recordAt` of the file (`record` its bytes to the end of the file),
// when the record fits the file around it: it and its comment end the file, and the directory it states
// ends right where the end records begin.
std::optional<Directory> fittingDirectory(const ZipCentralDirectory::ReadAt& readAt,
                                          Plinthkit::ByteView record, std::uint64_t recordAt) {
    using End = ZipCentralDirectory::EndRecord;
    using Locator = ZipCentralDirectory::Zip64Locator;
    using End64 = ZipCentralDirectory::Zip64EndRecord;
    // The record and its comment must end the file exactly. With a 10-byte comment, the bytes from
    // the record to the end of the file must number 22 + 10 = 32.
    if (End::size + getNum<std::uint16_t>(record, End::commentLength) != record.size()) {
        return std::nullopt;
    }
    Directory directory{getNum<std::uint32_t>(record, End::directoryOffset),
                        getNum<std::uint32_t>(record, End::directorySize)};
    std::uint64_t directoryEnd = recordAt;
    const auto locator =
        recordAt >= Locator::size ? readAt(recordAt - Locator::size, Locator::size) : std::optional<Bytes>();
    if (locator &&
        getNum<std::uint32_t>(*locator, Locator::signature) == ZipCentralDirectory::zip64LocatorSignature) {
        // The zip64 end record lies before its locator and holds the directory's true place.
        const std::uint64_t locatorAt = recordAt - Locator::size;
        const auto zip64At = getNum<std::uint64_t>(*locator, Locator::recordOffset);
        // The zip64 record must lie before the locator, with its 56 bytes fitting in between.
        if (zip64At > locatorAt || locatorAt - zip64At < End64::size) {
            return std::nullopt;
        }
        const auto zip64 = readAt(zip64At, End64::size);
        if (!zip64 ||
            getNum<std::uint32_t>(*zip64, End64::signature) != ZipCentralDirectory::zip64EndSignature) {
            return std::nullopt;
        }
        directory = {getNum<std::uint64_t>(*zip64, End64::directoryOffset),
                     getNum<std::uint64_t>(*zip64, End64::directorySize)};
        // With zip64, the directory must end where the zip64 end record begins rather than at the
        // plain end record.
        directoryEnd = zip64At;
    } else if (directory.offset == beyondThirtyTwoBits || directory.size == beyondThirtyTwoBits) {
        return std::nullopt;
    }
    // The directory must end exactly where the end records begin, checked without overflow. A
    // record at 1000 fits a directory at 900 of 100 bytes, but not one of 90.
    if (directory.offset > directoryEnd || directoryEnd - directory.offset != directory.size) {
        return std::nullopt;
    }
    return directory;
}

} // namespace

ZipCentralDirectory::Found ZipCentralDirectory::locate(const ReadAt& readAt, std::uint64_t fileSize) {
    // The tail covers the longest comment plus the record, 65557 bytes, or the whole file when the
    // file is smaller.
    const auto tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, longestComment + EndRecord::size));
    // A file shorter than one record holds none. That case, or an unreadable tail, yields the
    // default Found, whose layout is none.
    const auto tail = tailSize >= EndRecord::size ? readAt(fileSize - tailSize, tailSize) : std::nullopt;
    if (!tail) {
        return {};
    }
    const Plinthkit::ByteView bytes(*tail);
    bool sawRecord = false;
    // i starts at the last offset where a whole 22-byte record fits and counts down to 0, so the
    // candidate nearest the end is tried first. In a 100-byte file the first candidate is at 78.
    for (std::size_t i = bytes.size() - EndRecord::size + 1; i-- > 0;) {
        const auto record = bytes.subspan(i);
        if (getNum<std::uint32_t>(record, EndRecord::signature) != endSignature ||
            getNum<std::uint16_t>(record, EndRecord::disk) != 0 ||
            getNum<std::uint16_t>(record, EndRecord::directoryDisk) != 0) {
            continue;
        }
        sawRecord = true;
        // The candidate's place in the file is its place in the tail plus the offset where the
        // tail starts.
        if (const auto directory = fittingDirectory(readAt, record, fileSize - tailSize + i)) {
            return {Found::Layout::consistent, *directory};
        }
    }
    // A disk-0 signature that fits nowhere makes the file inconsistent rather than not a zip.
    return {sawRecord ? Found::Layout::inconsistent : Found::Layout::none, {}};
}

bool ZipCentralDirectory::storedNameHasNul(const ReadAt& readAt, Directory place) {
    // A directory larger than maxDirectorySize is not read, and is taken to hold no NUL.
    if (place.size > maxDirectorySize) {
        return false;
    }
    const auto directory = readAt(place.offset, static_cast<std::size_t>(place.size));
    if (!directory) {
        return false;
    }
    std::size_t at = 0;
    // The walk goes on while each entry begins with the entry signature. readNum gives none past
    // the buffer's end, so the walk also ends there.
    while (readNum<std::uint32_t>(*directory, at + Entry::signature) == entrySignature) {
        const auto nameLength = readNum<std::uint16_t>(*directory, at + Entry::nameLength);
        const auto extraLength = readNum<std::uint16_t>(*directory, at + Entry::extraLength);
        const auto commentLength = readNum<std::uint16_t>(*directory, at + Entry::commentLength);
        // Lengths read past the buffer, or a name running past its end, stop the scan with false.
        if (!nameLength || !extraLength || !commentLength ||
            directory->size() - at < Entry::name + *nameLength) {
            return false;
        }
        const auto name = Plinthkit::ByteView(*directory).subspan(at + Entry::name, *nameLength);
        if (std::find(name.begin(), name.end(), std::uint8_t{0}) != name.end()) {
            return true;
        }
        // Each entry is 46 fixed bytes, followed by its name, its extra field and its comment.
        at += Entry::name + *nameLength + *extraLength + *commentLength;
    }
    return false;
}

} // namespace NvKit
