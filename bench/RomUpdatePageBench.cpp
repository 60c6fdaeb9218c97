// The firmware page while a device works: a 256 KiB firmware download through the in-process device
// emulator, started from the page as the Download button does, with its progress sheet, until the page
// shows how it ended.
//
// `keepsTheWindowResponsive`: the longest the main thread is kept from its events meanwhile, measured
// between turns of its event loop (a timer of no interval fires at every turn).
// `costPerRecord`: what the page adds per record over the same download without the page (the device
// operation alone, its progress dropped on the worker), both run in turn in every iteration: the wall
// time added, and the main thread's own time (each record's hop to it, the sheet's update and the debug
// line). No timer spins the loop here, so the main thread's time is the page's alone.

#include "App/AppDelegate/AppScenes.h"
#include "App/RomUpdate/Controller/RomUpdateViewController.h"
#include "Emulator/DeviceEmulator.h"
#include "Emulator/DeviceFlash.h"
#include "Emulator/EmulatorTransport.h"
#include "FirmwareImage.h"
#include "LoopTurns.h"
#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"
#include "NvKit/Source/Utils/UsbUtils/StHidDownload.h"
#include "NvKit/Tests/HidDevice/FirmwarePackage.h"
#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"
#include "PolledTransport.h"
#include "WidgetApplication.h"
#include "Window/AlertRecorder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

using namespace std::chrono_literals;
using NvKit::HidDeviceType;
using NvKit::Testing::FirmwarePackage;
using NvKit::Testing::ImageRecord;
using Plinthkit::Bytes;

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Records the page's alerts and says when one came.
class EndingAlerts : public NolvaneTest::AlertRecorder {
public:
    void present(QWidget* window, Plinthkit::Alert alert) override {
        AlertRecorder::present(window, std::move(alert));
        if (shown) {
            shown();
        }
    }
    std::function<void()> shown;
};

// The page in a shown window with the package chosen, and the emulated device listed as the current one.
class PageBed {
public:
    PageBed() {
        Nolvane::registerAppScenes();
        package.writeImage(HidDeviceType::stHid, BenchSupport::imageBase, BenchSupport::imageSize, records);
        Emulator::DeviceState state;
        state.reset = {Emulator::ResetBehaviour::Return::sameNode, false, 0};
        emulator = std::make_shared<Emulator::DeviceEmulator>(state);
        Emulator::FlashSetup setup;
        setup.programFinalTag = FirmwarePackage::tag;
        Emulator::DeviceFlash::install(*emulator, setup);
        device = NvKit::HidUtils::getDevice(bus.plug(emulator));
        if (device) {
            NvKit::NvDeviceList::add(device);
        }
        page->setRomModel(package.file({HidDeviceType::stHid}));
        window.setCentralWidget(page);
        window.show();
        QApplication::processEvents();
    }
    ~PageBed() { NvKit::NvDeviceList::removeUnconecteHidDevice({}); }
    PageBed(const PageBed&) = delete;
    PageBed& operator=(const PageBed&) = delete;

    bool ready() const { return device != nullptr; }

    // Presses Download and runs the main loop until the page has said how it ended; whether it succeeded.
    // `turn`, when given, runs at every turn of the loop.
    bool downloadThroughThePage(const std::function<void()>& turn = {}) {
        const std::size_t before = alerts.count();
        emulator->clearRequests(); // the record of requests would grow without end
        QEventLoop loop;
        alerts.shown = [&loop] { loop.quit(); };
        QTimer spin;
        if (turn) {
            QObject::connect(&spin, &QTimer::timeout, turn);
            spin.start(0);
        }
        page->downloadButtonHandle();
        if (alerts.count() == before) {
            loop.exec();
        }
        alerts.shown = nullptr;
        const bool succeeded = alerts.last().title == QStringLiteral("Success");
        alerts.answer();
        return succeeded && device->state() == NvKit::NvDeviceState::app;
    }

    bool downloadAlone() {
        emulator->clearRequests();
        double last = 0;
        auto download =
            device->download(package.file({HidDeviceType::stHid}), [&last](double value) { last = value; });
        download.waitForFinished();
        return last == 100 && device->state() == NvKit::NvDeviceState::app;
    }

    double recordCount() const { return static_cast<double>(records.size()); }

private:
    // First: every widget below needs it.
    QApplication& app = BenchSupport::widgetApplication();
    const Plinthkit::Override<NvUsbKit::HidDataSettings> quickReads =
        NvUsbKit::HidDataBaseUtils::settings().overrideWith({1000ms, 64});
    const Plinthkit::Override<NvKit::NvStHidDeviceSettings> quickReboots =
        NvKit::NvStHidDevice::settings().overrideWith({0ms, 30, 201});
    const Plinthkit::Override<NvKit::StHidDownloadSettings> quickErases =
        NvKit::StHidDownload::settings().overrideWith({11, 0ms});
    FirmwarePackage package;
    const std::vector<ImageRecord> records = BenchSupport::imageRecords();
    Emulator::EmulatorTransport bus;
    BenchSupport::PolledTransport polled{bus};
    std::shared_ptr<Emulator::DeviceEmulator> emulator;
    NvKit::NvStHidDevicePtr device;
    EndingAlerts alerts;
    QMainWindow window;
    Nolvane::RomUpdateViewController* page = new Nolvane::RomUpdateViewController;
};

void keepsTheWindowResponsive(benchmark::State& state) {
    PageBed bed;
    if (!bed.ready()) {
        state.SkipWithError("the emulated device was not identified");
        return;
    }
    double longest = 0;
    for (auto _ : state) {
        BenchSupport::LoopTurns loop;
        const bool succeeded = bed.downloadThroughThePage([&] { loop.turn(); });
        state.SetIterationTime(loop.elapsedSeconds());
        if (!succeeded) {
            state.SkipWithError("the download did not succeed");
            return;
        }
        longest = std::max(longest, loop.longestMs());
    }
    // The worst of the runs.
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(keepsTheWindowResponsive)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void costPerRecord(benchmark::State& state) {
    PageBed bed;
    if (!bed.ready()) {
        state.SkipWithError("the emulated device was not identified");
        return;
    }
    double alone = 0;
    double withPage = 0;
    double mainThread = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!bed.downloadAlone()) {
            state.SkipWithError("the download alone did not succeed");
            return;
        }
        const qint64 aloneNs = clock.nsecsElapsed();
        const double mainBefore = threadSeconds();
        clock.restart();
        if (!bed.downloadThroughThePage()) {
            state.SkipWithError("the download through the page did not succeed");
            return;
        }
        const qint64 pageNs = clock.nsecsElapsed();
        mainThread += threadSeconds() - mainBefore;
        alone += static_cast<double>(aloneNs) / 1e9;
        withPage += static_cast<double>(pageNs) / 1e9;
        state.SetIterationTime(static_cast<double>(pageNs) / 1e9);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["records"] = bed.recordCount();
    state.counters["added_us_per_record"] = (withPage - alone) / runs / bed.recordCount() * 1e6;
    state.counters["main_us_per_record"] = mainThread / runs / bed.recordCount() * 1e6;
    state.counters["alone_ms"] = alone / runs * 1e3;
}
BENCHMARK(costPerRecord)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
