// A flash through NvDfuDevice against the same dfu-util stand-in commands run directly (output to
// /dev/null, no lock, no progress parsing, no check of the file), alternating in one run: the listing that
// shows the device's alt settings, then the flash. "paced": the stand-in writes its
// progress lines a millisecond apart, as from a device; "unpaced": as fast as it can, which leaves the
// program's own cost (starting the tool through QProcess, reading and parsing every progress line) standing
// alone. Counters: direct_ms and device_ms per flash, and their ratio (device / direct).

#include "NvKit/Source/Model/Device/NvDfuDevice.h"
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/UsbUtils/DfuUtils.h"
#include "NvKit/Tests/Dfu/DfuTestBed.h"

#include <QCoreApplication>
#include <QFile>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using namespace NvKit;
using Clock = std::chrono::steady_clock;

// Runs the stand-in as a bare child process and waits for it.
bool runDirectly(const QStringList& arguments) {
    const QByteArray program = QByteArrayLiteral(NOLVANE_DFU_STANDIN);
    std::vector<QByteArray> owned{program};
    for (const QString& a : arguments)
        owned.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (auto& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void flashThroughDeviceAgainstDirect(benchmark::State& state, int stepDelayMs) {
    static int argc = 1;
    static char name[] = "DfuFlashBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    DfuTest::DfuTestBed bed;
    DfuStandIn::State standIn;
    standIn.stepDelayMs = stepDelayMs;
    standIn.devices.push_back(DfuStandIn::Device{});

    const QString firmware = bed.firmwarePath();
    QFile out(firmware);
    out.open(QIODevice::WriteOnly);
    out.write(DfuTest::dfuseFile(0x08000000, QByteArray(64 * 1024, char(0xA5))));
    out.close();
    const auto rom = DfuUtils::parseDfuFile(firmware.toStdString());
    const auto device = NvDfuDevice::fromLine(
        R"(Found DFU: [0483:df11] ver=0d87, devnum=12, cfg=1, intf=0, path="20-2", alt=0, name="@Internal Flash", serial="205F32753436")");
    if (!rom || !device) {
        state.SkipWithError("no firmware file or device");
        return;
    }
    const QStringList listing = DfuUtils::listingArguments();
    const QStringList arguments{"-p", device->path(), "-D",
                                QString::fromStdString(rom->romPath().binPath(1).string())};

    Clock::duration direct{}, throughDevice{};
    double progressSeen = 0;
    for (auto _ : state) {
        bed.setState(standIn); // the same state for every run: the record of runs does not grow
        auto start = Clock::now();
        const bool bareOk = runDirectly(listing) && runDirectly(arguments);
        direct += Clock::now() - start;

        bed.setState(standIn);
        start = Clock::now();
        const bool deviceOk =
            !NvError::failureOf(device->download(rom, [&](double p) { progressSeen = p; })).has_value();
        throughDevice += Clock::now() - start;
        if (!bareOk || !deviceOk) {
            state.SkipWithError("a flash failed");
            return;
        }
    }
    const double directMs =
        std::chrono::duration<double, std::milli>(direct).count() / double(state.iterations());
    const double deviceMs =
        std::chrono::duration<double, std::milli>(throughDevice).count() / double(state.iterations());
    state.counters["direct_ms"] = directMs;
    state.counters["device_ms"] = deviceMs;
    state.counters["ratio"] = deviceMs / directMs;
    state.counters["last_progress"] = progressSeen;
}
BENCHMARK_CAPTURE(flashThroughDeviceAgainstDirect, paced, 1)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(flashThroughDeviceAgainstDirect, unpaced, 0)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
