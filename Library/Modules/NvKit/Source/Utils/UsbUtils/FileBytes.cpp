#include "NvKit/Source/Utils/UsbUtils/FileBytes.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace NvKit {

namespace {

void setError(std::error_code* error, std::error_code code) {
    if (error != nullptr) {
        *error = code;
    }
}

void setError(std::error_code* error, int code) {
    setError(error, std::error_code(code != 0 ? code : EIO, std::generic_category()));
}

class FileBytesCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "NvKit.FileBytes"; }
    std::string message(int) const override { return "not a regular file"; }
};

// What a file's type allows: none for a regular file, else the error that refuses it.
std::optional<std::error_code> refusal(const struct stat& status) {
    if (S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    if (S_ISDIR(status.st_mode)) {
        return std::make_error_code(std::errc::is_a_directory);
    }
    return FileBytes::notRegularFile();
}

} // namespace

std::error_code FileBytes::notRegularFile() {
    static const FileBytesCategory category;
    return std::error_code(1, category);
}

std::optional<FileBytes::OpenFile> FileBytes::open(const std::filesystem::path& file, std::error_code* error,
                                                   std::optional<std::uint64_t> maxBytes) {
    // A FIFO or a device is refused before it is opened: opening either can wait, or do something.
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        setError(error, errno);
        return std::nullopt;
    }
    if (const auto refused = refusal(status)) {
        setError(error, *refused);
        return std::nullopt;
    }
    // Without blocking, in case the path has become a FIFO since: the descriptor is checked again below.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        setError(error, errno);
        return std::nullopt;
    }
    File stream(::fdopen(descriptor, "rb"));
    if (!stream) {
        setError(error, errno);
        ::close(descriptor);
        return std::nullopt;
    }
    if (::fstat(descriptor, &status) != 0) {
        setError(error, errno);
        return std::nullopt;
    }
    if (const auto refused = refusal(status)) {
        setError(error, *refused);
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (maxBytes && size > *maxBytes) {
        setError(error, EFBIG);
        return std::nullopt;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        setError(error, errno);
        return std::nullopt;
    }
    return OpenFile{std::move(stream), size};
}

std::optional<Plinthkit::Bytes> FileBytes::read(const std::filesystem::path& file, std::error_code* error,
                                                std::optional<std::uint64_t> maxBytes) {
    auto opened = open(file, error, maxBytes);
    if (!opened) {
        return std::nullopt;
    }
    const std::uint64_t limit = maxBytes.value_or(UINT64_MAX);
    Plinthkit::Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(opened->size));
    std::uint8_t buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, opened->file.get())) > 0) {
        // A file that grows while it is read is still held to the limit.
        if (got > limit - bytes.size()) {
            setError(error, EFBIG);
            return std::nullopt;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    if (std::ferror(opened->file.get())) {
        setError(error, errno);
        return std::nullopt;
    }
    return bytes;
}

bool FileBytes::write(const std::filesystem::path& file, Plinthkit::ByteView bytes, std::error_code* error) {
    File output(std::fopen(file.c_str(), "wb"));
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

bool FileBytes::save(const std::filesystem::path& file, Plinthkit::ByteView bytes) {
    // A FIFO or a device at the name is no file to replace: the new file would take its place.
    struct stat status {};
    if (::stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return false;
    }
    // QSaveFile never writes into the old file: without a new file beside it, nothing is written at all.
    // Unbuffered, so that a write cut short by a full disk shows here: Qt's buffered flush at commit lets
    // a cut-short write pass and moves the cut file over the old one.
    QSaveFile output(QFile::decodeName(QByteArray::fromStdString(file.string())));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    const auto size = static_cast<qint64>(bytes.size());
    if (output.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        output.cancelWriting();
        return false;
    }
    return output.commit();
}

} // namespace NvKit
