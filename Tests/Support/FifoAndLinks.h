#pragma once

// Files that are no regular files, for the tests of the readers of files from outside: a FIFO, which holds a
// reader until something writes into it, and links to such files and to /dev/zero, which never ends.

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace NolvaneTest {

// A FIFO at `path`, watched for as long as the object lives: whenever a reader holds it open, a thread
// opens its writing end and closes it again at once, so a reader waiting for a writer is let go (with
// nothing read) and the test goes on to say that the FIFO was opened, where it would otherwise hang.
class WatchedFifo {
public:
    explicit WatchedFifo(std::filesystem::path path)
        : fifoPath(std::move(path)) {
        made = ::mkfifo(fifoPath.c_str(), 0600) == 0;
        watcher = std::thread([this] {
            while (!done) {
                // Without O_NONBLOCK this open would wait for a reader; with it, it succeeds only while one
                // holds the FIFO open (or waits in its own open).
                const int writer = ::open(fifoPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0) {
                    opened = true;
                    ::close(writer);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~WatchedFifo() {
        done = true;
        watcher.join();
    }
    WatchedFifo(const WatchedFifo&) = delete;
    WatchedFifo& operator=(const WatchedFifo&) = delete;

    const std::filesystem::path& path() const { return fifoPath; }
    bool isMade() const { return made; }
    // Whether a reader ever opened it.
    bool wasOpened() const { return opened; }

private:
    std::filesystem::path fifoPath;
    bool made = false;
    std::atomic<bool> done{false};
    std::atomic<bool> opened{false};
    std::thread watcher;
};

// A symbolic link at `link` to `target`; whether it was made.
inline bool makeLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return !error;
}

} // namespace NolvaneTest
