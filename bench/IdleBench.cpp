// The program at rest: how often its threads wake while nobody uses it, with no device and with an
// application-mode and a DFU-mode device plugged in. A program at rest should sleep until something
// happens (a device event, a line to log, the user), not look every so often whether it has.
//
// The program (the binary scripts/run starts) runs as a window on a virtual X display of the benchmark's
// own, with a home, cache, configuration and runtime folder of its own; with devices, it is started by
// the emulated run (scripts/run --emulated), whose mock USB bus holds the devices. Once it has started
// and found the devices (two seconds in a row with hardly a wake-up, or a minute at most), the context
// switches of all its threads (/proc/<pid>/task/*/status) are counted over ten seconds: each time a thread
// goes to sleep again counts, so a thread that polls ten times a second counts ten a second.
//
// Figures: atRest/<row> "wakeups_per_s" (all threads), "busiest_per_s" (the busiest thread; its name is
// the benchmark's label).
#include "ProgramStart.h"

#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace BenchSupport;
using namespace std::chrono_literals;

// At rest: a second in which the program's threads woke at most this often, twice in a row (start-up and
// finding the devices are over); given up waiting after the longest settling time, when it is counted
// as it is.
constexpr long quietSecond = 2;
constexpr auto longestSettling = 60s;
constexpr auto counted = 10s;

struct Row {
    const char* name;
    bool devices;
};
constexpr Row rows[] = {{"noDevice", false}, {"devices", true}};

// Each thread's name and its context switches so far.
struct Thread {
    std::string name;
    long switches = 0;
};
std::map<std::string, Thread> threadsOf(pid_t pid) {
    std::map<std::string, Thread> threads;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        Thread thread;
        std::ifstream comm(task.path() / "comm");
        std::getline(comm, thread.name);
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                thread.switches += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
            }
        }
        threads[task.path().filename().string()] = thread;
    }
    return threads;
}

long switchesOf(const std::map<std::string, Thread>& threads) {
    long all = 0;
    for (const auto& [tid, thread] : threads) {
        all += thread.switches;
    }
    return all;
}

// Waits until the program has been quiet for two seconds in a row, or the longest settling time has gone.
void settle(pid_t pid) {
    const auto end = std::chrono::steady_clock::now() + longestSettling;
    long last = switchesOf(threadsOf(pid));
    for (int quiet = 0; quiet < 2 && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(1s);
        const long now = switchesOf(threadsOf(pid));
        quiet = now - last <= quietSecond ? quiet + 1 : 0;
        last = now;
    }
}

// The first child of `pid` (the program the emulated run starts), once it has one.
std::optional<pid_t> childOf(pid_t pid) {
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream children(task.path() / "children");
        if (pid_t child = 0; children >> child) {
            return child;
        }
    }
    return std::nullopt;
}

// A program started for the benchmark, ended (SIGTERM, then SIGKILL) when it goes.
class Started {
public:
    Started(const std::vector<std::string>& command, std::vector<std::string> environment,
            const fs::path& output, std::string& error) {
        std::vector<std::string> arguments = command;
        std::vector<char*> argumentPointers = pointersTo(arguments);
        std::vector<char*> environmentPointers = pointersTo(environment);
        int input[2];
        if (pipe2(input, O_CLOEXEC) != 0) {
            error = std::strerror(errno);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int spawned = posix_spawn(&pid, arguments[0].c_str(), &actions, nullptr,
                                        argumentPointers.data(), environmentPointers.data());
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        commands = input[1];
        if (spawned != 0) {
            pid = 0;
            error = arguments[0] + ": " + std::strerror(spawned);
        }
    }
    ~Started() {
        if (commands >= 0) {
            close(commands);
        }
        if (pid <= 0) {
            return;
        }
        kill(pid, SIGTERM);
        for (int waited = 0; waited < 300; ++waited) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    bool running() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) != 0) {
            pid = 0; // ended (and reaped): nothing left to end
        }
        return pid > 0;
    }
    // A line on the program's standard input (the emulated run takes its commands there).
    void say(const std::string& line) const {
        const std::string text = line + "\n";
        [[maybe_unused]] const auto written = write(commands, text.data(), text.size());
    }

    pid_t pid = 0;

private:
    int commands = -1;
};

void atRest(benchmark::State& state, const Row& row) {
    for (auto _ : state) {
        const std::string& display = VirtualDisplay::name();
        if (display.empty()) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        std::vector<std::string> command = {NOLVANE_PROGRAM};
        if (row.devices) {
#ifdef NOLVANE_EMULATED_RUN
            command.insert(command.begin(), NOLVANE_EMULATED_RUN);
#else
            state.SkipWithError("the emulated devices come with the test tree (BUILD_TESTING)");
            return;
#endif
        }
        RunFolder folder;
        std::string error;
        const fs::path output = folder.path / "output";
        Started started(command, environmentFor(folder.path, display), output, error);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        if (row.devices) {
            // The application-mode device is plugged in from the start; the DFU one on request.
            started.say("plug dfu");
        }
        pid_t program = row.devices ? 0 : started.pid;
        for (int waited = 0; waited < 300 && program == 0 && started.running(); ++waited) {
            std::this_thread::sleep_for(100ms);
            program = childOf(started.pid).value_or(0);
        }
        if (program != 0) {
            settle(program);
        }
        if (!started.running() || program == 0) {
            const std::string message =
                "the program did not keep running; its output ends:\n" + tailOf(output);
            state.SkipWithError(message.c_str());
            return;
        }
        const auto before = threadsOf(program);
        const auto from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(counted);
        const auto after = threadsOf(program);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();

        long all = 0;
        long busiest = 0;
        std::string busiestName = "none";
        for (const auto& [tid, thread] : after) {
            const auto earlier = before.find(tid);
            const long woke = thread.switches - (earlier != before.end() ? earlier->second.switches : 0);
            all += woke;
            if (woke > busiest) {
                busiest = woke;
                busiestName = thread.name;
            }
        }
        state.counters["wakeups_per_s"] = static_cast<double>(all) / seconds;
        state.counters["busiest_per_s"] = static_cast<double>(busiest) / seconds;
        state.SetLabel("busiest: " + busiestName);
    }
}

[[maybe_unused]] const bool registered = [] {
    for (const Row& row : rows) {
        benchmark::RegisterBenchmark((std::string("atRest/") + row.name).c_str(), atRest, row)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    }
    return true;
}();

} // namespace
