#pragma once

// Keeps a second running copy of the program from sharing (and, at its exit, deleting) the working
// folder of the first: a lock file in the program's cache folder, held for the life of the process.

#include <QLockFile>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

namespace NvKit {

class InstanceLock {
public:
    // Takes the lock file "instance.lock" in `cachesFolder` (made when missing). On refusal the text says
    // why, ready to be shown to the user. A lock left behind by a copy that died is taken over.
    static std::variant<InstanceLock, std::string> acquire(const std::filesystem::path& cachesFolder);

    InstanceLock(InstanceLock&&) noexcept = default;
    InstanceLock& operator=(InstanceLock&&) noexcept = default;
    ~InstanceLock() = default;

private:
    explicit InstanceLock(std::unique_ptr<QLockFile> lock)
        : lock_(std::move(lock)) {}
    std::unique_ptr<QLockFile> lock_;
};

} // namespace NvKit
