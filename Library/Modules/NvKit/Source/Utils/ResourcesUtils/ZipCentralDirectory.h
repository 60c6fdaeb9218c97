#pragma once

// The zip end record and central directory as they are stored, read by the program itself so that what a
// file is does not hang on how a release of libzip words its refusal:
// - a file is a zip archive when its tail holds an end record for disk 0, located as a zip reader locates
//   it: the signature, scanned for from the end, with the whole record after it inside the file;
// - that archive holds together when the record and its comment end the file and the directory it states
//   ends where the end records begin (the zip64 one when there is one).
// libzip shows a NUL inside an entry name as a space, so the archive reader also looks for NULs here, in
// the names as stored.

#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace NvKit {

class ZipCentralDirectory {
public:
    ZipCentralDirectory() = delete;

    // Field tables, numbers little-endian. The end record lies in the last 64 KiB + 22 bytes of the file.
    struct EndRecord {
        static constexpr std::size_t signature = 0;        // u32: endSignature
        static constexpr std::size_t disk = 4;             // u16: this disk's number
        static constexpr std::size_t directoryDisk = 6;    // u16: the disk the directory starts on
        static constexpr std::size_t directorySize = 12;   // u32; 0xFFFFFFFF: see the zip64 end record
        static constexpr std::size_t directoryOffset = 16; // u32; 0xFFFFFFFF: see the zip64 end record
        static constexpr std::size_t commentLength = 20;   // u16
        static constexpr std::size_t size = 22;            // and a comment of up to 65535 bytes
    };
    // Right before the end record of a zip64 archive.
    struct Zip64Locator {
        static constexpr std::size_t signature = 0;    // u32: zip64LocatorSignature
        static constexpr std::size_t recordOffset = 8; // u64: where the zip64 end record lies
        static constexpr std::size_t size = 20;
    };
    struct Zip64EndRecord {
        static constexpr std::size_t signature = 0;        // u32: zip64EndSignature
        static constexpr std::size_t directorySize = 40;   // u64
        static constexpr std::size_t directoryOffset = 48; // u64
        static constexpr std::size_t size = 56;
    };
    // One entry of the directory; the entries follow each other.
    struct Entry {
        static constexpr std::size_t signature = 0;      // u32: entrySignature
        static constexpr std::size_t nameLength = 28;    // u16
        static constexpr std::size_t extraLength = 30;   // u16
        static constexpr std::size_t commentLength = 32; // u16
        static constexpr std::size_t name = 46;          // then the extra field and the comment
    };

    static constexpr std::uint32_t endSignature = 0x06054b50;          // "PK\5\6"
    static constexpr std::uint32_t zip64LocatorSignature = 0x07064b50; // "PK\6\7"
    static constexpr std::uint32_t zip64EndSignature = 0x06064b50;     // "PK\6\6"
    static constexpr std::uint32_t entrySignature = 0x02014b50;        // "PK\1\2"
    // A directory larger than this is not read into memory for the scan.
    static constexpr std::uint64_t maxDirectorySize = 64ull * 1024 * 1024;

    // `size` bytes of the archive from `at`; none when they cannot be read.
    using ReadAt = std::function<std::optional<Plinthkit::Bytes>(std::uint64_t at, std::size_t size)>;

    // Where the directory lies, as the end record states it.
    struct Directory {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };
    struct Found {
        enum class Layout {
            none,         // no end record: no zip archive
            inconsistent, // end records, none of which fits the file around it
            consistent,   // `directory` is the one of the last record that fits
        } layout = Layout::none;
        Directory directory;
    };

    static Found locate(const ReadAt& readAt, std::uint64_t fileSize);

    // Whether a name in `directory` holds a NUL byte. False when the directory cannot be followed.
    static bool storedNameHasNul(const ReadAt& readAt, Directory directory);
};

} // namespace NvKit
