#include "NvKit/Source/Utils/UsbUtils/FileBytes.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace NvKit {

namespace {

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void setError(std::error_code* error, int code) {
    if (error != nullptr) {
        *error = std::error_code(code != 0 ? code : EIO, std::generic_category());
    }
}

} // namespace

std::optional<Plinthkit::Bytes> FileBytes::read(const std::filesystem::path& file, std::error_code* error,
                                                std::optional<std::uint64_t> maxBytes) {
    std::error_code status;
    if (std::filesystem::is_directory(file, status)) {
        setError(error, EISDIR);
        return std::nullopt;
    }
    std::unique_ptr<std::FILE, FileClose> input(std::fopen(file.c_str(), "rb"));
    if (!input) {
        setError(error, errno);
        return std::nullopt;
    }
    const std::uint64_t limit = maxBytes.value_or(UINT64_MAX);
    Plinthkit::Bytes bytes;
    if (const auto size = std::filesystem::file_size(file, status); !status) {
        if (size > limit) {
            setError(error, EFBIG);
            return std::nullopt;
        }
        bytes.reserve(static_cast<std::size_t>(size));
    }
    std::uint8_t buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, input.get())) > 0) {
        // A file that grows while it is read is still held to the limit.
        if (got > limit - bytes.size()) {
            setError(error, EFBIG);
            return std::nullopt;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    if (std::ferror(input.get())) {
        setError(error, errno);
        return std::nullopt;
    }
    return bytes;
}

bool FileBytes::write(const std::filesystem::path& file, Plinthkit::ByteView bytes, std::error_code* error) {
    std::unique_ptr<std::FILE, FileClose> output(std::fopen(file.c_str(), "wb"));
    if (!output) {
        setError(error, errno);
        return false;
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), output.get()) != bytes.size()) {
        setError(error, errno);
        return false;
    }
    if (std::fclose(output.release()) != 0) {
        setError(error, errno);
        return false;
    }
    return true;
}

} // namespace NvKit
