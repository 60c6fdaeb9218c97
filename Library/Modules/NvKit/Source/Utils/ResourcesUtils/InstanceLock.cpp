#include "NvKit/Source/Utils/ResourcesUtils/InstanceLock.h"

#include <QString>

namespace NvKit {

std::variant<InstanceLock, std::string> InstanceLock::acquire(const std::filesystem::path& cachesFolder) {
    std::error_code error;
    std::filesystem::create_directories(cachesFolder, error);
    if (error) {
        return "Nolvane cannot use its cache folder " + cachesFolder.string() + ": " + error.message();
    }
    const auto file = cachesFolder / "instance.lock";
    auto lock = std::make_unique<QLockFile>(QString::fromStdString(file.string()));
    // A lock file is never considered stale by age: only a dead owner frees it.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        return InstanceLock(std::move(lock));
    }
    if (lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString application;
        std::string owner;
        if (lock->getLockInfo(&pid, &host, &application)) {
            owner = " (process " + std::to_string(pid) + ")";
        }
        return "Nolvane is already running" + owner +
               ". Only one copy can run at a time; close the other one and start Nolvane again.";
    }
    return "Nolvane cannot create its lock file " + file.string() + ".";
}

} // namespace NvKit
