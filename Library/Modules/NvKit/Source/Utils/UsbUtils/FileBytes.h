#pragma once

#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace NvKit {

// Whole-file reads and writes of the firmware readers.
class FileBytes {
public:
    FileBytes() = delete;

    // The file's bytes; none when it cannot be opened or read (`error` says why when given). A file of more
    // than `maxBytes` gives none with std::errc::file_too_large, and is not read when its size shows it.
    static std::optional<Plinthkit::Bytes> read(const std::filesystem::path& file,
                                                std::error_code* error = nullptr,
                                                std::optional<std::uint64_t> maxBytes = std::nullopt);
    // Writes (replacing) the file; false when that fails.
    static bool write(const std::filesystem::path& file, Plinthkit::ByteView bytes,
                      std::error_code* error = nullptr);
};

} // namespace NvKit
