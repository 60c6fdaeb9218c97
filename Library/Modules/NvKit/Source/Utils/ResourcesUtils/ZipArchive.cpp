#include "NvKit/Source/Utils/ResourcesUtils/ZipArchive.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <zip.h>

namespace NvKit {

namespace {

struct ArchiveClose {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

[[noreturn]] void fail(ZipArchiveError::Kind kind, const std::string& message) {
    throw ZipArchiveError(kind, message);
}

std::string libzipText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

bool isSpecialEntry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return true;
    }
    if (system != ZIP_OPSYS_UNIX) {
        return false;
    }
    const mode_t mode = static_cast<mode_t>(attributes >> 16);
    const mode_t type = mode & S_IFMT;
    return type != 0 && type != S_IFREG && type != S_IFDIR;
}

// libzip shows a NUL inside an entry name as a space, so NULs are looked for in the central directory as
// stored. Central directory layout (little-endian): end record "PK\5\6" with the directory's size at 12 and
// offset at 16 (0xFFFFFFFF: see the zip64 end record, found through the locator "PK\6\7" 20 bytes before,
// which holds its offset at 8; the zip64 record "PK\6\6" holds size at 40 and offset at 48); each
// directory entry "PK\1\2" holds the name length at 28, extra length at 30, comment length at 32 and the
// name at 46. An archive this scan cannot follow is left to libzip to judge.
bool storedNameHasNul(const std::filesystem::path& path, std::uint64_t fileSize) {
    using Plinthkit::readNum;
    std::ifstream file(path, std::ios::binary);
    auto readAt = [&file](std::uint64_t at, std::size_t size) -> std::optional<Plinthkit::Bytes> {
        Plinthkit::Bytes bytes(size);
        file.seekg(static_cast<std::streamoff>(at));
        if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
            file.clear();
            return std::nullopt;
        }
        return bytes;
    };
    constexpr std::size_t endRecord = 22;
    const std::size_t tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, 65535 + endRecord));
    const auto tail = readAt(fileSize - tailSize, tailSize);
    if (!tail || tail->size() < endRecord) {
        return false;
    }
    std::optional<std::size_t> end;
    for (std::size_t i = tail->size() - endRecord + 1; i-- > 0;) {
        if (readNum<std::uint32_t>(*tail, i) == 0x06054b50u) {
            end = i;
            break;
        }
    }
    if (!end) {
        return false;
    }
    std::uint64_t size = *readNum<std::uint32_t>(*tail, *end + 12);
    std::uint64_t offset = *readNum<std::uint32_t>(*tail, *end + 16);
    if (size == 0xFFFFFFFFu || offset == 0xFFFFFFFFu) {
        const auto locator = *end >= 20 ? readNum<std::uint32_t>(*tail, *end - 20) : std::nullopt;
        const auto recordAt = *end >= 20 ? readNum<std::uint64_t>(*tail, *end - 20 + 8) : std::nullopt;
        const auto record = locator == 0x07064b50u && recordAt ? readAt(*recordAt, 56) : std::nullopt;
        if (!record || readNum<std::uint32_t>(*record, 0) != 0x06064b50u) {
            return false;
        }
        size = *readNum<std::uint64_t>(*record, 40);
        offset = *readNum<std::uint64_t>(*record, 48);
    }
    constexpr std::uint64_t directoryCap = 64ull * 1024 * 1024;
    if (size > directoryCap || offset > fileSize || fileSize - offset < size) {
        return false;
    }
    const auto directory = readAt(offset, static_cast<std::size_t>(size));
    if (!directory) {
        return false;
    }
    std::size_t at = 0;
    while (readNum<std::uint32_t>(*directory, at) == 0x02014b50u) {
        const auto nameLength = readNum<std::uint16_t>(*directory, at + 28);
        const auto extraLength = readNum<std::uint16_t>(*directory, at + 30);
        const auto commentLength = readNum<std::uint16_t>(*directory, at + 32);
        if (!nameLength || !extraLength || !commentLength || directory->size() - at < 46u + *nameLength) {
            return false;
        }
        const auto name = directory->begin() + static_cast<std::ptrdiff_t>(at + 46);
        if (std::find(name, name + *nameLength, std::uint8_t{0}) != name + *nameLength) {
            return true;
        }
        at += 46u + *nameLength + *extraLength + *commentLength;
    }
    return false;
}

} // namespace

bool ZipArchive::isSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

ZipArchive::Files ZipArchive::readFiles(const std::filesystem::path& path) {
    std::error_code sizeError;
    const auto fileSize = std::filesystem::file_size(path, sizeError);
    if (sizeError) {
        fail(ZipArchiveError::Kind::unreadable, path.string() + ": " + sizeError.message());
    }
    // libzip takes an empty file for an empty archive; it is no archive at all.
    if (fileSize == 0) {
        fail(ZipArchiveError::Kind::notZip, path.string() + ": empty file");
    }

    int code = 0;
    std::unique_ptr<zip_t, ArchiveClose> archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        const auto kind =
            code == ZIP_ER_NOZIP ? ZipArchiveError::Kind::notZip
            : (code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_NOENT || code == ZIP_ER_MEMORY)
                ? ZipArchiveError::Kind::unreadable
                : ZipArchiveError::Kind::damaged;
        fail(kind, path.string() + ": " + libzipText(code));
    }

    if (storedNameHasNul(path, fileSize)) {
        fail(ZipArchiveError::Kind::unsafeEntry, path.string() + ": an entry name holds a NUL");
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    const std::uint64_t cap = ZipArchive::settings().get().maxUncompressedBytes;
    struct Entry {
        zip_uint64_t index;
        std::string name;
        zip_uint64_t size;
    };
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_RAW, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) {
            fail(ZipArchiveError::Kind::damaged, path.string() + ": unreadable entry");
        }
        const std::string name = stat.name;
        if (!isSafeEntryName(name) || isSpecialEntry(archive.get(), index)) {
            fail(ZipArchiveError::Kind::unsafeEntry, path.string() + ": refused entry \"" + name + "\"");
        }
        if (stat.size > cap || total > cap - stat.size) {
            fail(ZipArchiveError::Kind::tooLarge,
                 path.string() + ": more than " + std::to_string(cap) + " bytes when unpacked");
        }
        total += stat.size;
        if (name.back() == '/') {
            if (stat.size != 0) {
                fail(ZipArchiveError::Kind::unsafeEntry, path.string() + ": folder entry with content");
            }
            continue;
        }
        entries.push_back({index, name, stat.size});
    }

    Files files;
    for (const Entry& entry : entries) {
        if (files.contains(entry.name)) {
            fail(ZipArchiveError::Kind::unsafeEntry,
                 path.string() + ": two entries named \"" + entry.name + "\"");
        }
        std::unique_ptr<zip_file_t, EntryClose> file(zip_fopen_index(archive.get(), entry.index, 0));
        if (!file) {
            fail(ZipArchiveError::Kind::damaged,
                 path.string() + ": " + entry.name + ": " + zip_strerror(archive.get()));
        }
        Plinthkit::Bytes content(static_cast<std::size_t>(entry.size));
        std::uint64_t done = 0;
        while (done < entry.size) {
            const zip_int64_t got = zip_fread(file.get(), content.data() + done, entry.size - done);
            if (got <= 0) {
                fail(ZipArchiveError::Kind::damaged,
                     path.string() + ": " + entry.name + ": " + zip_file_strerror(file.get()));
            }
            done += static_cast<std::uint64_t>(got);
        }
        // Reading to the end makes libzip check the CRC and that no data follows the stated size.
        std::uint8_t extra = 0;
        if (zip_fread(file.get(), &extra, 1) != 0) {
            fail(ZipArchiveError::Kind::damaged,
                 path.string() + ": " + entry.name + ": content does not match");
        }
        files.emplace(entry.name, std::move(content));
    }
    return files;
}

Plinthkit::Setting<ZipArchiveSettings>& ZipArchive::settings() {
    static auto* setting = new Plinthkit::Setting<ZipArchiveSettings>();
    return *setting;
}

} // namespace NvKit
