// The customisation page while a device works: a full write of twelve 128 x 32 pictures and every
// parameter through the in-process device emulator, started from the page as its Write button does, with
// the progress sheet, until the page has ended it.
//
// `keepsTheWindowResponsive`: the longest the main thread is kept from its events meanwhile, measured
// between turns of its event loop (a timer of no interval fires at every turn). The emulated link takes a
// report a millisecond, as a full-speed HID endpoint does, so the write lasts as long as on a device and
// anything it did on the main thread would show.

#include "App/AppDelegate/AppScenes.h"
#include "App/Config/AppConfigUtils.h"
#include "App/Config/AppIdentifiers.h"
#include "App/Customize/Controller/CustomizeTabViewController.h"
#include "App/Customize/Controller/CustomizeViewController.h"
#include "Emulator/DeviceEmulator.h"
#include "Emulator/DeviceMemory.h"
#include "Emulator/EmulatorTransport.h"
#include "LoopTurns.h"
#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "NvKit/Source/Utils/ResourcesUtils/Storyboard.h"
#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"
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
#include <thread>

namespace {

using namespace std::chrono_literals;
using Plinthkit::Bytes;

// The transport in use, with every report written taking a millisecond.
class PacedTransport final : public NvUsbKit::HidTransport {
public:
    explicit PacedTransport(std::shared_ptr<NvUsbKit::HidTransport> inner)
        : inner(std::move(inner)) {}
    std::vector<NvUsbKit::HidDeviceInfo> enumerate(std::uint16_t vid, std::uint16_t pid) override {
        return inner->enumerate(vid, pid);
    }
    NvUsbKit::HidHandlePtr open(const std::string& path) override {
        auto handle = inner->open(path);
        return handle == nullptr ? nullptr : std::make_shared<Handle>(std::move(handle));
    }

private:
    class Handle final : public NvUsbKit::HidHandle {
    public:
        explicit Handle(NvUsbKit::HidHandlePtr inner)
            : inner(std::move(inner)) {}
        bool write(Plinthkit::ByteView report) override {
            std::this_thread::sleep_for(1ms);
            return inner->write(report);
        }
        std::optional<Plinthkit::Bytes> read(std::size_t maxLength, int timeoutMs) override {
            return inner->read(maxLength, timeoutMs);
        }

    private:
        NvUsbKit::HidHandlePtr inner;
    };
    std::shared_ptr<NvUsbKit::HidTransport> inner;
};

constexpr int slotCount = 12;
constexpr std::size_t bytesPerPicture = 128 * 32 / 8;

// The page in a shown window, the emulated device listed as the current one and read once.
class PageBed {
public:
    PageBed() {
        Nolvane::registerAppScenes();
        Nolvane::AppConfig config;
        config.welcomePageId = QStringLiteral("WelcomeViewController");
        Nolvane::AppConfigUtils::overrideConfig(config);
        Emulator::DeviceState state;
        for (int slot = 1; slot <= slotCount; ++slot) {
            state.pictureNames.push_back("Picture " + std::to_string(slot));
        }
        state.pictureStream.resize(bytesPerPicture * slotCount);
        for (std::size_t i = 0; i < state.pictureStream.size(); ++i) {
            state.pictureStream[i] = static_cast<std::uint8_t>((i * 37 + i / 97) & 0xFF);
        }
        emulator = std::make_shared<Emulator::DeviceEmulator>(state);
        memory = Emulator::DeviceMemory::install(*emulator);
        device = NvKit::HidUtils::getDevice(bus.plug(emulator));
        if (!device) {
            return;
        }
        NvKit::NvDeviceList::add(device);
        page = NvKit::Storyboard::named(Nolvane::AppIdentifiers::contentStoryboard)
                   .instantiate<Nolvane::CustomizeViewController>(
                       Nolvane::AppIdentifiers::customizeViewController);
        if (page == nullptr) {
            return;
        }
        window.setCentralWidget(page);
        window.resize(900, 640);
        window.show();
        tabs = page->tabViewController();
        QElapsedTimer waited;
        waited.start();
        while ((tabs->isBusy() || !tabs->parameter()) && waited.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    ~PageBed() {
        delete window.takeCentralWidget();
        NvKit::NvDeviceList::removeUnconecteHidDevice({});
        Nolvane::AppConfigUtils::overrideConfig(std::nullopt);
    }
    PageBed(const PageBed&) = delete;
    PageBed& operator=(const PageBed&) = delete;

    bool ready() const { return tabs != nullptr && tabs->parameter() && alerts.count() == 0; }

    // Presses Write and runs the main loop until the page has ended the write; whether every picture and
    // the parameters arrived. `turn` runs at every turn of the loop.
    bool writeThroughThePage(const std::function<void()>& turn) {
        emulator->clearRequests(); // the record of requests would grow without end
        const int ends = memory->parameters().ends;
        QEventLoop loop;
        bool started = false;
        QTimer spin;
        QObject::connect(&spin, &QTimer::timeout, [&] {
            turn();
            started = started || tabs->isBusy();
            if (started && !tabs->isBusy()) {
                loop.quit();
            }
        });
        spin.start(0);
        page->writeToDeviceHandle();
        loop.exec();
        return alerts.count() == 0 && memory->parameters().ends == ends + 1 &&
               memory->sectionsWritten() * 56 >= static_cast<int>(bytesPerPicture * slotCount);
    }

private:
    // First: every widget below needs it.
    QApplication& app = BenchSupport::widgetApplication();
    const Plinthkit::Override<NvUsbKit::HidDataSettings> quickReads =
        NvUsbKit::HidDataBaseUtils::settings().overrideWith({1000ms, 64});
    Emulator::EmulatorTransport bus;
    BenchSupport::PolledTransport polled{bus};
    const Plinthkit::Override<std::shared_ptr<NvUsbKit::HidTransport>> paced =
        NvUsbKit::HidTransport::replacement().overrideWith(
            std::make_shared<PacedTransport>(NvUsbKit::HidTransport::current()));
    std::shared_ptr<Emulator::DeviceEmulator> emulator;
    std::shared_ptr<Emulator::DeviceMemory> memory;
    NvKit::NvStHidDevicePtr device;
    NolvaneTest::AlertRecorder alerts;
    QMainWindow window;
    Nolvane::CustomizeViewController* page = nullptr;
    Nolvane::CustomizeTabViewController* tabs = nullptr;
};

void keepsTheWindowResponsive(benchmark::State& state) {
    PageBed bed;
    if (!bed.ready()) {
        state.SkipWithError("the emulated device was not read");
        return;
    }
    double longest = 0;
    double turns = 0;
    for (auto _ : state) {
        BenchSupport::LoopTurns loop;
        const bool succeeded = bed.writeThroughThePage([&] { loop.turn(); });
        state.SetIterationTime(loop.elapsedSeconds());
        if (!succeeded) {
            state.SkipWithError("the write did not succeed");
            return;
        }
        longest = std::max(longest, loop.longestMs());
        turns += static_cast<double>(loop.turns());
    }
    // The worst of the runs.
    state.counters["longest_block_ms"] = longest;
    state.counters["turns_per_write"] = turns / static_cast<double>(state.iterations());
}
BENCHMARK(keepsTheWindowResponsive)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
