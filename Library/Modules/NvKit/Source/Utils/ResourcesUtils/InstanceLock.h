#pragma once

// Keeps a second running copy of the program from sharing (and, at its exit, deleting) the working
// folder of the first: the file "instance.lock" in the program's cache folder, locked (flock) for the life
// of the process and removed when the lock is let go. The system lets go of the lock when its holder ends
// in any way, so a copy that died never blocks the next one. The file holds the holder's process number,
// for the message to a second copy; it is never synced to disk, since it means nothing after a restart.

#include <filesystem>
#include <string>
#include <variant>

namespace NvKit {

class InstanceLock {
public:
    // Takes the lock file "instance.lock" in `cachesFolder` (made when missing). On refusal the text says
    // why, ready to be shown to the user. A lock file left behind by a copy that died is taken over.
    static std::variant<InstanceLock, std::string> acquire(const std::filesystem::path& cachesFolder);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    ~InstanceLock();

private:
    InstanceLock(int descriptor, std::filesystem::path file)
        : descriptor(descriptor)
        , file(std::move(file)) {}
    void release() noexcept;

    int descriptor = -1;
    std::filesystem::path file;
};

} // namespace NvKit
