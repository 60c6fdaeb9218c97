#pragma once

#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace NvKit {

// Whole-file reads and writes of the firmware readers.
class FileBytes {
public:
    FileBytes() = delete;

    // The file's bytes; none when it cannot be opened or read (`error` says why when given).
    static std::optional<Plinthkit::Bytes> read(const std::filesystem::path& file,
                                                std::error_code* error = nullptr);
    // Writes (replacing) the file; false when that fails.
    static bool write(const std::filesystem::path& file, Plinthkit::ByteView bytes,
                      std::error_code* error = nullptr);
};

} // namespace NvKit
