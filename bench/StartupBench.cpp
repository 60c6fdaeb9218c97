// Start-up, seen from outside: from starting a program to its first window on screen, and its resident
// memory at that moment. The program (the binary scripts/run starts) is measured side by side with a bare
// Qt program that shows a main window with a menu bar and a line of text, the least a real window draws;
// beside them, an empty main window, linked to more and more of the libraries the program links (used for
// nothing), shows what each library costs at start:
//
//   guiOnly     an empty window of Qt Gui alone, no widgets
//   bareWindow  an empty QMainWindow, which draws no text
//   textWindow  a QMainWindow with a menu bar and a line of text: the window the program is held against
//   libraries   + NvKit, NvUsbKit and Plinthkit (as linked: without OpenCV's picture-file codecs)
//   codecs      + OpenCV's picture-file codecs (opencv_imgcodecs and what it pulls in)
//   charts      + Qt Charts
//   webEngine   + the web engine
//   program     the program itself: its libraries, its delegate (device monitoring) and its working folder
//   afterHelp   the program again, on the virtual display only: it opens the first item of its Help menu
//               and is sampled once that help page has loaded (the web engine and its helper processes)
//
// Every start is a new process with a home, cache, configuration, data and runtime folder of its own,
// made empty for that start and removed after it. The file cache stays warm: the first round only warms
// it and is not counted. The programs take turns round by round, so a busy moment of the machine falls on
// all of them alike; each figure is the median of its rounds. All of it runs twice: offscreen, and on a
// virtual X display (Xvfb) of the benchmark's own, as a window on a real display.
//
// The moment of the first window comes from the programs themselves (Plinthkit::StartupProbe): they
// write the time on the monotonic clock and stop, the benchmark reads their memory (VmRSS) and mapped
// libraries from /proc, and lets them go on to quit.
//
// Figures: firstWindow/<display> "text_ratio" (program / text window), "ratio" (program / bare window),
// "program_ms", "text_ms", "bare_ms", "program_MiB", "text_MiB", "bare_MiB"; startCost/<display>/<row> "ms",
// "MiB", "tree_MiB" (with the processes it started), "libraries" (shared objects mapped) and "ratio" (the
// row's time / the bare window's).
#include "ProgramStart.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace BenchSupport;

// One program to start, what its probe is asked for (Plinthkit::StartupProbe), the probe's line at which
// it is sampled ("first-window", or "menu-loaded" for a page opened from the menu bar), and whether it
// also runs offscreen or only on the virtual display.
struct Row {
    const char* name;
    const char* program;
    const char* probe = "1";
    const char* sampledAt = "first-window";
    bool offscreen = true;
};

// clang-format off
constexpr Row rows[] = {
    {"guiOnly", NOLVANE_START_GUI_ONLY},
    {"bareWindow", NOLVANE_START_BAREWINDOW},
    {"textWindow", NOLVANE_START_TEXTWINDOW},
    {"libraries", NOLVANE_START_LIBRARIES},
    {"codecs", NOLVANE_START_CODECS},
    {"charts", NOLVANE_START_CHARTS},
    {"webEngine", NOLVANE_START_WEBENGINE},
    {"program", NOLVANE_PROGRAM},
    {"afterHelp", NOLVANE_PROGRAM, "menu:Help", "menu-loaded", false},
};
// clang-format on
constexpr const char* bareRow = "bareWindow";
constexpr const char* textRow = "textWindow";
constexpr const char* programRow = "program";

constexpr int warmUpRounds = 1;
constexpr int countedRounds = 11;
constexpr int startTimeoutSeconds = 60;

// What one start showed when it was sampled: the time since its start, its resident memory, that of it
// and every process it started (a web engine's helpers), and the shared objects it had mapped.
struct Sample {
    double ms = 0;
    double mib = 0;
    double treeMib = 0;
    int libraries = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double residentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
    }
    return 0;
}

// The resident memory of the process and of all its descendants.
double treeResidentMiB(pid_t pid) {
    double total = residentMiB(pid);
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::ifstream children(task.path() / "children");
        for (pid_t child = 0; children >> child;) {
            total += treeResidentMiB(child);
        }
    }
    return total;
}

// The shared objects mapped into the process, each counted once.
int mappedLibraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> files;
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) {
            continue;
        }
        const std::string file = line.substr(slash);
        const auto name = file.substr(file.rfind('/') + 1);
        if (name.find(".so") != std::string::npos) {
            files.insert(file);
        }
    }
    return static_cast<int>(files.size());
}

// Starts the row's program once on `display` (empty: offscreen) and samples it when its probe says the
// row's moment has come. On failure, `error` says why.
std::optional<Sample> startOnce(const Row& row, const std::string& display, std::string& error) {
    const std::string program = row.program;
    RunFolder folder;
    if (folder.path.empty()) {
        error = "cannot make a folder for the run";
        return std::nullopt;
    }
    std::vector<std::string> environment =
        environmentFor(folder.path, display, {std::string("NOLVANE_STARTUP_PROBE=") + row.probe});
    std::vector<char*> environmentPointers = pointersTo(environment);
    std::vector<std::string> arguments = {program};
    std::vector<char*> argumentPointers = pointersTo(arguments);

    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    const std::string errorFile = (folder.path / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    pid_t pid = 0;
    const std::int64_t started = monotonicNs();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argumentPointers.data(),
                                    environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    if (spawned != 0) {
        close(output[0]);
        error = program + ": " + std::strerror(spawned);
        return std::nullopt;
    }

    std::string written;
    std::optional<Sample> sample;
    int status = 0;
    const std::int64_t deadline = started + std::int64_t{startTimeoutSeconds} * 1000000000;
    for (;;) {
        char buffer[4096];
        for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;) {
            written.append(buffer, static_cast<std::size_t>(got));
        }
        const pid_t changed = waitpid(pid, &status, WNOHANG | WUNTRACED);
        if (changed == pid && WIFSTOPPED(status)) {
            // The probe stops right after its line: what the process holds now is what it needed so far.
            for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;) {
                written.append(buffer, static_cast<std::size_t>(got));
            }
            const std::string label = std::string(row.sampledAt) + " ";
            const auto at = written.find(label);
            if (!sample && at != std::string::npos) {
                const std::int64_t shown = std::strtoll(written.c_str() + at + label.size(), nullptr, 10);
                sample = Sample{static_cast<double>(shown - started) / 1e6, residentMiB(pid),
                                treeResidentMiB(pid), mappedLibraries(pid)};
            }
            kill(pid, SIGCONT);
            continue;
        }
        if (changed == pid) {
            break;
        }
        if (monotonicNs() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(output[0]);
            error = program + " did not end within " + std::to_string(startTimeoutSeconds) + " s";
            return std::nullopt;
        }
        usleep(1000);
    }
    close(output[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !sample) {
        error = program +
                (sample ? " did not end normally" : " never wrote its line " + std::string(row.sampledAt)) +
                "; its standard error ends:\n" + tailOf(errorFile);
        return std::nullopt;
    }
    return sample;
}

// The medians of a display's rows; a row that failed once has its error instead, and the whole display
// one when it could not be had.
struct Measurement {
    std::map<std::string, Sample> medians;
    std::map<std::string, std::string> errors;
    std::string error;
};

// Every row, round by round, on one display; measured once per display and kept for every benchmark
// that reports from it.
const Measurement& measured(const std::string& displayName) {
    static std::map<std::string, Measurement> cache;
    if (const auto found = cache.find(displayName); found != cache.end()) {
        return found->second;
    }
    Measurement& measurement = cache[displayName];
    std::string display;
    if (displayName == "xvfb") {
        display = VirtualDisplay::name();
        if (display.empty()) {
            measurement.error = "Xvfb did not start";
            return measurement;
        }
    }
    std::map<std::string, std::vector<Sample>> samples;
    for (int round = 0; round < warmUpRounds + countedRounds; ++round) {
        for (const Row& row : rows) {
            if ((display.empty() && !row.offscreen) || measurement.errors.count(row.name) != 0) {
                continue;
            }
            std::string error;
            if (const auto sample = startOnce(row, display, error); !sample) {
                measurement.errors[row.name] = error;
                samples.erase(row.name);
            } else if (round >= warmUpRounds) {
                samples[row.name].push_back(*sample);
            }
        }
    }
    for (const auto& [name, taken] : samples) {
        std::vector<double> ms, mib, treeMib, libraries;
        for (const Sample& sample : taken) {
            ms.push_back(sample.ms);
            mib.push_back(sample.mib);
            treeMib.push_back(sample.treeMib);
            libraries.push_back(sample.libraries);
        }
        measurement.medians[name] =
            Sample{median(ms), median(mib), median(treeMib), static_cast<int>(median(libraries))};
    }
    return measurement;
}

// The medians of the named rows of the display's side-by-side run; null, with the benchmark skipped, when
// one of them failed.
const Measurement* measuredFor(benchmark::State& state, const std::string& displayName,
                               std::initializer_list<std::string> needed) {
    const Measurement& measurement = measured(displayName);
    std::string error = measurement.error;
    for (const std::string& row : needed) {
        if (const auto found = measurement.errors.find(row);
            error.empty() && found != measurement.errors.end()) {
            error = row + ": " + found->second;
        }
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return nullptr;
    }
    return &measurement;
}

void firstWindow(benchmark::State& state, const std::string& displayName) {
    for (auto _ : state) {
        const Measurement* measurement = measuredFor(state, displayName, {programRow, textRow, bareRow});
        if (measurement == nullptr) {
            return;
        }
        const Sample& program = measurement->medians.at(programRow);
        const Sample& text = measurement->medians.at(textRow);
        const Sample& bare = measurement->medians.at(bareRow);
        state.counters["program_ms"] = program.ms;
        state.counters["text_ms"] = text.ms;
        state.counters["bare_ms"] = bare.ms;
        state.counters["text_ratio"] = program.ms / text.ms;
        state.counters["ratio"] = program.ms / bare.ms;
        state.counters["program_MiB"] = program.mib;
        state.counters["text_MiB"] = text.mib;
        state.counters["bare_MiB"] = bare.mib;
    }
}

void startCost(benchmark::State& state, const std::string& displayName, const std::string& row) {
    for (auto _ : state) {
        const Measurement* measurement = measuredFor(state, displayName, {row, bareRow});
        if (measurement == nullptr) {
            return;
        }
        const Sample& sample = measurement->medians.at(row);
        state.counters["ms"] = sample.ms;
        state.counters["MiB"] = sample.mib;
        state.counters["tree_MiB"] = sample.treeMib;
        state.counters["libraries"] = sample.libraries;
        state.counters["ratio"] = sample.ms / measurement->medians.at(bareRow).ms;
    }
}

[[maybe_unused]] const bool registered = [] {
    for (const std::string display : {"offscreen", "xvfb"}) {
        benchmark::RegisterBenchmark(("firstWindow/" + display).c_str(), firstWindow, display)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        for (const Row& row : rows) {
            if (display == "offscreen" && !row.offscreen) {
                continue;
            }
            benchmark::RegisterBenchmark(("startCost/" + display + "/" + row.name).c_str(), startCost,
                                         display, std::string(row.name))
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

} // namespace
