#pragma once

#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace NvKit {

// Whole-file reads and writes of files from outside the program: the firmware files, the pictures, the
// archives and the program's configuration, whether the user chose them or the installation holds them.
//
// Every such file is opened through open(), the one check that it is a regular file within its cap. A
// FIFO would hold the reader until something wrote into it, and a device such as /dev/zero never ends; a
// link to a regular file is fine. The path is looked at before it is opened, so no FIFO or device is ever
// opened, and the opened descriptor again, so the file checked is the file read even when the path is
// changed in between.
class FileBytes {
public:
    FileBytes() = delete;

    struct FileClose {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    using File = std::unique_ptr<std::FILE, FileClose>;

    // A regular file open for reading, with the size it had when it was opened.
    struct OpenFile {
        File file;
        std::uint64_t size = 0;
    };

    // The file open for reading; none when it cannot be opened (`error` says why when given): a folder
    // gives std::errc::is_a_directory, any other file that is not a regular one notRegularFile(), and a
    // file of more than `maxBytes` std::errc::file_too_large.
    static std::optional<OpenFile> open(const std::filesystem::path& file, std::error_code* error = nullptr,
                                        std::optional<std::uint64_t> maxBytes = std::nullopt);

    // The file's bytes, read through open(); none when it cannot be opened or read. A file that grows past
    // `maxBytes` while it is read gives std::errc::file_too_large too.
    static std::optional<Plinthkit::Bytes> read(const std::filesystem::path& file,
                                                std::error_code* error = nullptr,
                                                std::optional<std::uint64_t> maxBytes = std::nullopt);

    // Writes (replacing) the file; false when that fails.
    static bool write(const std::filesystem::path& file, Plinthkit::ByteView bytes,
                      std::error_code* error = nullptr);

    // Writes a file the user chose: the bytes go to a new file beside it, which replaces it only once it
    // is complete, so a write that fails (a full disk, a folder that takes no new file) leaves the old
    // file as it was. A link is followed to the file it names; a FIFO or a device at the name is left
    // alone. False when nothing was written.
    static bool save(const std::filesystem::path& file, Plinthkit::ByteView bytes);

    // The error of a path that is no regular file (a FIFO, a device, a socket); its message says so.
    static std::error_code notRegularFile();
};

} // namespace NvKit
