#pragma once

// What the benchmarks that start whole programs share: a folder of its own for each start (home, cache,
// configuration, data, state and runtime folders, made empty), the environment that points the program
// there and at a display, a virtual X display of the benchmark's own, and the monotonic clock the programs'
// probe writes.

#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace BenchSupport {

namespace fs = std::filesystem;

inline std::int64_t monotonicNs() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// A folder of its own for one start, removed with everything in it when done.
class RunFolder {
public:
    RunFolder() {
        std::string pattern = (fs::temp_directory_path() / "nolvane-start-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~RunFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    fs::path path;
};

// The environment of one start: this process's, with the folders and the display replaced (offscreen when
// `display` is empty), the start-up probe left out, and `extra` assignments added.
inline std::vector<std::string> environmentFor(const fs::path& folder, const std::string& display,
                                               std::initializer_list<std::string> extra = {}) {
    static const std::set<std::string> replaced = {"HOME",
                                                   "XDG_CACHE_HOME",
                                                   "XDG_CONFIG_HOME",
                                                   "XDG_DATA_HOME",
                                                   "XDG_RUNTIME_DIR",
                                                   "XDG_STATE_HOME",
                                                   "QT_QPA_PLATFORM",
                                                   "DISPLAY",
                                                   "WAYLAND_DISPLAY",
                                                   "XAUTHORITY",
                                                   "NOLVANE_CACHE_DIR",
                                                   "NOLVANE_STARTUP_PROBE"};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (replaced.count(text.substr(0, text.find('='))) == 0) {
            environment.push_back(text);
        }
    }
    for (const char* name : {"home", "cache", "config", "data", "state", "runtime"}) {
        fs::create_directory(folder / name);
    }
    fs::permissions(folder / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    environment.push_back("HOME=" + (folder / "home").string());
    environment.push_back("XDG_CACHE_HOME=" + (folder / "cache").string());
    environment.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
    environment.push_back("XDG_DATA_HOME=" + (folder / "data").string());
    environment.push_back("XDG_STATE_HOME=" + (folder / "state").string());
    environment.push_back("XDG_RUNTIME_DIR=" + (folder / "runtime").string());
    if (display.empty()) {
        environment.push_back("QT_QPA_PLATFORM=offscreen");
    } else {
        environment.push_back("QT_QPA_PLATFORM=xcb");
        environment.push_back("DISPLAY=" + display);
    }
    environment.insert(environment.end(), extra);
    return environment;
}

// The pointers an exec call takes, ending with a null.
inline std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The last 600 characters of a file (a program's standard error, for a failure's message).
inline std::string tailOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.size() > 600 ? all.substr(all.size() - 600) : all;
}

// The benchmark's own X display, started when first needed and ended with the benchmark; its name is
// empty when Xvfb could not be started.
class VirtualDisplay {
public:
    static const std::string& name() {
        static VirtualDisplay display;
        return display.display;
    }
    ~VirtualDisplay() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

private:
    VirtualDisplay() {
        int output[2];
        if (pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Xvfb picks a free display and writes its number on the given descriptor.
        std::vector<std::string> arguments = {"Xvfb", "-displayfd",  "1",         "-screen",
                                              "0",    "1280x800x24", "-nolisten", "tcp"};
        std::vector<char*> pointers = pointersTo(arguments);
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        if (spawned != 0) {
            pid = 0;
            close(output[0]);
            return;
        }
        std::string number;
        char byte = 0;
        while (read(output[0], &byte, 1) == 1 && byte != '\n') {
            number += byte;
        }
        close(output[0]);
        if (!number.empty()) {
            display = ":" + number;
        }
    }

    pid_t pid = 0;
    std::string display;
};

} // namespace BenchSupport
