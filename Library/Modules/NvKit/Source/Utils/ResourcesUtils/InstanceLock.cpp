#include "NvKit/Source/Utils/ResourcesUtils/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace NvKit {

namespace {

// The holder's process number as its file gives it; 0 when it gives none.
long holderOf(int descriptor) {
    char text[32] = {};
    const ssize_t got = ::pread(descriptor, text, sizeof text - 1, 0);
    return got > 0 ? std::strtol(text, nullptr, 10) : 0;
}

bool isTheFileAt(int descriptor, const std::filesystem::path& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(descriptor, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

std::variant<InstanceLock, std::string> InstanceLock::acquire(const std::filesystem::path& cachesFolder) {
    std::error_code error;
    std::filesystem::create_directories(cachesFolder, error);
    if (error) {
        return "Nolvane cannot use its cache folder " + cachesFolder.string() + ": " + error.message();
    }
    const auto file = cachesFolder / "instance.lock";
    const std::string cannotCreate = "Nolvane cannot create its lock file " + file.string() + ".";
    // A holder that lets go removes the file: one that opened it just before may then lock a file no
    // longer there, and starts over with the one at the path.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0) {
            return cannotCreate;
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int cause = errno;
            const long holder = cause == EWOULDBLOCK ? holderOf(descriptor) : 0;
            ::close(descriptor);
            if (cause != EWOULDBLOCK) {
                return cannotCreate;
            }
            const std::string owner = holder > 0 ? " (process " + std::to_string(holder) + ")" : "";
            return "Nolvane is already running" + owner +
                   ". Only one copy can run at a time; close the other one and start Nolvane again.";
        }
        if (!isTheFileAt(descriptor, file)) {
            ::close(descriptor);
            continue;
        }
        const std::string number = std::to_string(::getpid()) + "\n";
        if (::ftruncate(descriptor, 0) != 0 ||
            ::pwrite(descriptor, number.data(), number.size(), 0) != static_cast<ssize_t>(number.size())) {
            ::unlink(file.c_str());
            ::close(descriptor);
            return cannotCreate;
        }
        return InstanceLock(descriptor, file);
    }
    return cannotCreate;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1))
    , file(std::move(other.file)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        release();
        descriptor = std::exchange(other.descriptor, -1);
        file = std::move(other.file);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    release();
}

void InstanceLock::release() noexcept {
    if (descriptor < 0) {
        return;
    }
    // Removed while still locked, so that no one takes over a file that is about to go.
    ::unlink(file.c_str());
    ::close(descriptor);
    descriptor = -1;
}

} // namespace NvKit
