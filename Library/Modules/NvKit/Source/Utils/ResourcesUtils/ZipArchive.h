#pragma once

// Reads zip archives from outside (firmware packages, the help archive) through libzip, refusing what
// could write outside the folder it is unpacked into or exhaust memory:
// - an entry name that is empty, absolute, holds a ".." element, a backslash or a NUL;
// - a symbolic link or device entry;
// - two entries of the same name;
// - more than `maxUncompressedBytes` of content in total.
// Any of these makes the whole archive fail. The rules are checked over every entry when the archive is
// opened, from its directory; an entry's content is read only when it is asked for. Whether a file is an
// archive at all, and whether its end record fits the file, the reader decides from the file's bytes
// itself; libzip reads only what that reading took for an archive, and any refusal of it is damage.

#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"
#include "Plinthkit/Source/DataStruct/Setting.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace NvKit {

class ZipArchiveError : public std::runtime_error {
public:
    enum class Kind {
        notZip,      // no zip archive at all: its tail holds no end record (ZipCentralDirectory.h)
        unreadable,  // the file cannot be opened or read
        damaged,     // an archive that does not hold together or cannot be read through (bad CRC, cut
                     // inside, encrypted...)
        unsafeEntry, // an entry refused by the rules above
        tooLarge,    // past the size cap
    };

    ZipArchiveError(Kind kind, const std::string& message)
        : std::runtime_error(message)
        , kind(kind) {}
    Kind kind;
};

struct ZipArchiveSettings {
    std::uint64_t maxUncompressedBytes = 256ull * 1024 * 1024;
};

class ZipArchive {
public:
    ZipArchive() = delete;

    // Entry name -> content, for every file entry (folder entries are checked, then left out).
    using Files = std::map<std::string, Plinthkit::Bytes, std::less<>>;

    // An archive opened and checked whole, whose file entries are read one at a time, each when it is asked
    // for: an entry nobody asks for is never inflated. For one thread at a time.
    class Reader {
    public:
        // Throws ZipArchiveError.
        explicit Reader(const std::filesystem::path& archive);
        ~Reader();
        Reader(Reader&& other) noexcept;
        Reader& operator=(Reader&& other) noexcept;

        // The file entries' names, in the archive's order.
        std::vector<std::string> names() const;
        // The content of file entry `name`; none when there is no such entry. Throws ZipArchiveError
        // (damaged) when it cannot be read through, or its content does not match its stated size or CRC.
        std::optional<Plinthkit::Bytes> read(std::string_view name) const;

    private:
        struct State;
        std::unique_ptr<State> state;
    };

    // Reads the whole archive into memory. Throws ZipArchiveError.
    static Files readFiles(const std::filesystem::path& archive);

    // Reads and checks the whole archive first, then writes its files below `folder` (made when missing),
    // replacing files of the same names; other files there stay. A refused archive writes nothing.
    // Throws ZipArchiveError, and std::filesystem::filesystem_error for a file that cannot be written.
    static void unpack(const std::filesystem::path& archive, const std::filesystem::path& folder);

    // Whether an entry name may be unpacked (see above).
    static bool isSafeEntryName(std::string_view name);

    static Plinthkit::Setting<ZipArchiveSettings>& settings();
};

} // namespace NvKit
