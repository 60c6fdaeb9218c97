// A firmware package or the help archive is whatever file comes in: any bytes must give the archive's
// files or a ZipArchiveError, the files must be ones that may be unpacked and within the size cap, and the
// central-directory scan must never ask for bytes outside the file.
#include "NvKit/Source/Utils/ResourcesUtils/ZipArchive.h"
#include "NvKit/Source/Utils/ResourcesUtils/ZipCentralDirectory.h"

#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t cap = 1 << 20;

// The reader takes a path; a file in memory keeps the disk out of every run.
int archiveFile() {
    static const int fd = [] {
        NvKit::ZipArchive::settings().set({cap});
        return memfd_create("archive", 0);
    }();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Plinthkit::ByteView archive(data, size);
    const NvKit::ZipCentralDirectory::ReadAt readAt = [archive](std::uint64_t at, std::size_t length) {
        if (at > archive.size() || archive.size() - at < length) {
            std::abort(); // the scan asked for bytes outside the file
        }
        const auto piece = archive.subspan(static_cast<std::size_t>(at), length);
        return std::optional<Plinthkit::Bytes>(Plinthkit::Bytes(piece.begin(), piece.end()));
    };
    const auto found = NvKit::ZipCentralDirectory::locate(readAt, archive.size());
    if (found.layout == NvKit::ZipCentralDirectory::Found::Layout::consistent) {
        (void)NvKit::ZipCentralDirectory::storedNameHasNul(readAt, found.directory);
    }

    const int fd = archiveFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
        std::abort();
    }
    try {
        std::uint64_t total = 0;
        for (const auto& [name, content] :
             NvKit::ZipArchive::readFiles("/proc/self/fd/" + std::to_string(fd))) {
            if (!NvKit::ZipArchive::isSafeEntryName(name) || name.back() == '/') {
                std::abort();
            }
            total += content.size();
        }
        if (total > cap) {
            std::abort();
        }
    } catch (const NvKit::ZipArchiveError&) {
    }
    return 0;
}
