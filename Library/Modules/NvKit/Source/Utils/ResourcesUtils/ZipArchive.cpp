/*
 * Opens a zip archive and checks it whole before any content is read. The file's own bytes decide
 * whether it is an archive and whether its end record fits. libzip then opens the same open file,
 * and every entry is tested for a safe name, a plain type, the total size cap and a unique name.
 * The Reader keeps the file entries and a name index in its State, and read() inflates one entry
 * on demand and verifies it to its end. readFiles reads every entry into memory, and unpack writes
 * those files below a folder only after that reading has finished.
 */
#include "NvKit/Source/Utils/ResourcesUtils/ZipArchive.h"

#include "NvKit/Source/Utils/ResourcesUtils/ZipCentralDirectory.h"
#include "NvKit/Source/Utils/UsbUtils/FileBytes.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace NvKit {

namespace {

// These are deleters for unique_ptr: zip_discard closes the archive without writing anything back,
// and zip_fclose ends the reading of one entry.
struct ArchiveClose {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

[[noreturn]] void fail(ZipArchiveError::Kind kind, const std::string& message) {
    throw ZipArchiveError(kind, message);
}

// Turns a libzip error code into its text through a temporary zip_error_t, which is released
// before the text is returned.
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
    // An entry whose attributes cannot be read is taken as special, so it is refused rather than
    // let through.
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return true;
    }
    // Only entries made on Unix carry a file type here; entries from other systems are treated as
    // plain.
    if (system != ZIP_OPSYS_UNIX) {
        return false;
    }
    // The Unix mode sits in the upper 16 bits of the external attributes. A type of 0 means none
    // was recorded; otherwise only regular files and folders pass, so links, devices and FIFOs are
    // refused.
    const mode_t mode = static_cast<mode_t>(attributes >> 16);
    const mode_t type = mode & S_IFMT;
    return type != 0 && type != S_IFREG && type != S_IFDIR;
}

// Reads the archive's own descriptor at offsets, so libzip's reading of it is not disturbed. A failed
// read is noted: the whole file is the reader's to read.
ZipCentralDirectory::ReadAt descriptorReader(int descriptor, bool& failed) {
    return [descriptor, &failed](std::uint64_t at, std::size_t size) -> std::optional<Plinthkit::Bytes> {
        Plinthkit::Bytes bytes(size);
        std::size_t done = 0;
        while (done < size) {
            // pread reads at an offset without moving the descriptor's position, which the FILE
            // later handed to libzip shares.
            const ssize_t got =
                ::pread(descriptor, bytes.data() + done, size - done, static_cast<off_t>(at + done));
            // A return of zero means the file ended before `size` bytes were read; either way the
            // read fails and the shared flag is raised.
            if (got <= 0) {
                failed = true;
                return std::nullopt;
            }
            done += static_cast<std::size_t>(got);
        }
        return bytes;
    };
}

} // namespace

bool ZipArchive::isSafeEntryName(std::string_view name) {
    // Empty names, absolute names, and names holding a backslash or a NUL are refused outright.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    // Walks each '/'-separated element, including an empty last one. For "a/../b" the elements are
    // "a" and then "..", which refuses the name. The loop ends once start passes the name's size.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

struct ZipArchive::Reader::State {
    struct Entry {
        zip_uint64_t index;
        std::string name;
        zip_uint64_t size;
    };

    std::string path;
    std::unique_ptr<zip_t, ArchiveClose> archive;
    // In the archive's order, and where each name is among them.
    std::vector<Entry> entries;
    std::map<std::string, std::size_t, std::less<>> byName;
};

ZipArchive::Reader::Reader(const std::filesystem::path& path)
    : state(std::make_unique<State>()) {
    // Only a regular file: a FIFO or a device would hold the reader or never end.
    std::error_code openError;
    auto opened = FileBytes::open(path, &openError);
    if (!opened) {
        fail(ZipArchiveError::Kind::unreadable, path.string() + ": " + openError.message());
    }
    const std::uint64_t fileSize = opened->size;
    // This descriptor of the opened FILE is read with pread by the checks below, before libzip
    // takes the FILE over.
    const int descriptor = ::fileno(opened->file.get());

    // Whether the file is an archive, and one that holds together, is the program's own reading of it:
    // releases of libzip word the same refusal differently.
    bool readFailed = false;
    const auto readAt = descriptorReader(descriptor, readFailed);
    const ZipCentralDirectory::Found found = ZipCentralDirectory::locate(readAt, fileSize);
    // This is checked before the layout: a failed tail read yields Layout::none, which would
    // otherwise be reported as notZip.
    if (readFailed) {
        fail(ZipArchiveError::Kind::unreadable, path.string() + ": the file cannot be read");
    }
    using Layout = ZipCentralDirectory::Found::Layout;
    if (found.layout == Layout::none) {
        fail(ZipArchiveError::Kind::notZip, path.string() + ": no end record of a zip archive at its end");
    }
    if (found.layout == Layout::inconsistent) {
        fail(ZipArchiveError::Kind::damaged,
             path.string() + ": the end record does not fit the archive around it");
    }

    // libzip reads the file that was checked, not the path again.
    zip_error_t sourceError;
    zip_error_init(&sourceError);
    // libzip reads from the FILE that is already open, from offset 0 to its end (length -1).
    zip_source_t* source = zip_source_filep_create(opened->file.get(), 0, -1, &sourceError);
    if (source == nullptr) {
        const int code = zip_error_code_zip(&sourceError);
        zip_error_fini(&sourceError);
        fail(ZipArchiveError::Kind::unreadable, path.string() + ": " + libzipText(code));
    }
    opened->file.release(); // the source closes it
    std::unique_ptr<zip_t, ArchiveClose> archive(
        zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &sourceError));
    if (!archive) {
        // Freeing the source on failure also disposes of the FILE it took over.
        zip_source_free(source);
        const int code = zip_error_code_zip(&sourceError);
        zip_error_fini(&sourceError);
        // Only open, read, missing-file and memory errors count as unreadable. Every other refusal
        // is damage, since the file was already taken for an archive.
        const bool unreadable =
            code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_NOENT || code == ZIP_ER_MEMORY;
        fail(unreadable ? ZipArchiveError::Kind::unreadable : ZipArchiveError::Kind::damaged,
             path.string() + ": " + libzipText(code));
    }
    zip_error_fini(&sourceError);

    // Names are scanned as stored, because libzip shows a NUL as a space, and such a name would
    // pass the name check.
    if (ZipCentralDirectory::storedNameHasNul(readAt, found.directory)) {
        fail(ZipArchiveError::Kind::unsafeEntry, path.string() + ": an entry name holds a NUL");
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    const std::uint64_t cap = ZipArchive::settings().get().maxUncompressedBytes;
    using Entry = State::Entry;
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        // ZIP_FL_ENC_RAW gives the name bytes as stored, without conversion. Both the name and the
        // size must be reported as valid.
        if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_RAW, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) {
            fail(ZipArchiveError::Kind::damaged, path.string() + ": unreadable entry");
        }
        const std::string name = stat.name;
        if (!isSafeEntryName(name) || isSpecialEntry(archive.get(), index)) {
            fail(ZipArchiveError::Kind::unsafeEntry, path.string() + ": refused entry \"" + name + "\"");
        }
        // Every entry counts, read or not: the cap is on the archive.
        if (stat.size > cap || total > cap - stat.size) {
            fail(ZipArchiveError::Kind::tooLarge,
                 path.string() + ": more than " + std::to_string(cap) + " bytes when unpacked");
        }
        total += stat.size;
        // The name is never empty here, since isSafeEntryName refused empty names. A trailing '/'
        // marks a folder, which must hold nothing and is left out of the entries.
        if (name.back() == '/') {
            if (stat.size != 0) {
                fail(ZipArchiveError::Kind::unsafeEntry, path.string() + ": folder entry with content");
            }
            continue;
        }
        entries.push_back({index, name, stat.size});
    }

    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A second file entry of the same name fails the emplace, and with it the whole archive.
        if (!state->byName.emplace(entries[i].name, i).second) {
            fail(ZipArchiveError::Kind::unsafeEntry,
                 path.string() + ": two entries named \"" + entries[i].name + "\"");
        }
    }
    // State is filled only after every check has passed; a throw above discards the partly made
    // State along with the reader.
    state->entries = std::move(entries);
    state->path = path.string();
    state->archive = std::move(archive);
}

ZipArchive::Reader::~Reader() = default;
ZipArchive::Reader::Reader(Reader&& other) noexcept = default;
ZipArchive::Reader& ZipArchive::Reader::operator=(Reader&& other) noexcept = default;

std::vector<std::string> ZipArchive::Reader::names() const {
    std::vector<std::string> names;
    for (const State::Entry& entry : state->entries) {
        names.push_back(entry.name);
    }
    return names;
}

std::optional<Plinthkit::Bytes> ZipArchive::Reader::read(std::string_view name) const {
    // byName's std::less<> compares the string_view directly, without building a string.
    const auto found = state->byName.find(name);
    if (found == state->byName.end()) {
        return std::nullopt;
    }
    const State::Entry& entry = state->entries[found->second];
    const std::string& path = state->path;
    std::unique_ptr<zip_file_t, EntryClose> file(zip_fopen_index(state->archive.get(), entry.index, 0));
    if (!file) {
        fail(ZipArchiveError::Kind::damaged,
             path + ": " + entry.name + ": " + zip_strerror(state->archive.get()));
    }
    // The buffer is sized to the stated size, which the cap bounded when the archive was opened.
    Plinthkit::Bytes content(static_cast<std::size_t>(entry.size));
    std::uint64_t done = 0;
    while (done < entry.size) {
        const zip_int64_t got = zip_fread(file.get(), content.data() + done, entry.size - done);
        // A return of 0 before the stated size means the content ended early; a negative return is
        // a read error.
        if (got <= 0) {
            fail(ZipArchiveError::Kind::damaged,
                 path + ": " + entry.name + ": " + zip_file_strerror(file.get()));
        }
        done += static_cast<std::uint64_t>(got);
    }
    // Reading to the end makes libzip check the CRC and that no data follows the stated size.
    std::uint8_t extra = 0;
    // A positive return means content past the stated size; a negative one carries libzip's error
    // for the entry.
    if (zip_fread(file.get(), &extra, 1) != 0) {
        fail(ZipArchiveError::Kind::damaged, path + ": " + entry.name + ": content does not match");
    }
    return content;
}

ZipArchive::Files ZipArchive::readFiles(const std::filesystem::path& path) {
    const Reader archive(path);
    Files files;
    for (const std::string& name : archive.names()) {
        // Every name comes from names(), so read always finds it and the dereference holds.
        files.emplace(name, *archive.read(name));
    }
    return files;
}

void ZipArchive::unpack(const std::filesystem::path& archive, const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    // readFiles returns only after every entry has been read and checked, so an archive it refuses
    // writes nothing.
    for (const auto& [name, content] : readFiles(archive)) {
        const fs::path file = folder / fs::path(name);
        // Entry names may hold folders, and these are made here as needed.
        fs::create_directories(file.parent_path());
        // Writing through a link left at the name would write wherever it points.
        if (fs::is_symlink(fs::symlink_status(file))) {
            fs::remove(file);
        }
        // trunc replaces any file already at the name.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
        // Closing first lets a failed flush also show in the stream state checked next.
        out.close();
        if (!out) {
            throw fs::filesystem_error("cannot write the file", file,
                                       std::make_error_code(std::errc::io_error));
        }
    }
}

Plinthkit::Setting<ZipArchiveSettings>& ZipArchive::settings() {
    // The setting is allocated once and never destroyed, so it stays usable until the process
    // ends.
    static auto* setting = new Plinthkit::Setting<ZipArchiveSettings>();
    return *setting;
}

} // namespace NvKit
