// The firmware page from the hot-plug event on: the real monitors and hidapi on the mock USB bus. The
// device resets into its bootloader and back during the update, each time on a new hidraw node, while
// the registry keeps it listed.
#include "../App/AppTestBed.h"
#include "../App/FirmwareFiles.h"
#include "App/RomUpdate/Controller/RomUpdateViewController.h"
#include "NvKit/Source/Manager/DeviceManager.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "NvKit/Source/Utils/UsbUtils/StHidDownload.h"
#include "NvKit/Source/View/NvLabelToolButton.h"
#include "NvUsbKit/Source/UsbMoniter/UsbMoniter.h"
#include "Patience.h"
#include "ReenumeratingDevice.h"
#include "Window/AlertRecorder.h"
#include "Window/FilePanelResponder.h"

#include <QMainWindow>
#include <QTemporaryDir>
#include <optional>

namespace AppTest {
namespace {

namespace fs = std::filesystem;
using Firmware::FlashedDevice;
using Firmware::Image;

// Fixture that stands alone rather than on PageOverUmockdev: it puts its own resource and cache
// folders in a temporary directory and replaces the read, reboot and erase settings.
class RomUpdateOverUmockdev : public ::testing::Test {
protected:
    void SetUp() override {
        Nolvane::registerAppScenes();
        Nolvane::AppConfigUtils::overrideConfig(shippedConfig());
        // The firmware resources go into the same folder that the resources override below points
        // the program at.
        Firmware::writeResources(folder("resources"));
    }
    void TearDown() override {
        // The bus is not emptied here; the device leaves it when the test's plugged object is
        // destroyed.
        NvUsbKit::UsbMoniter::stopMoniter();
        NvKit::NvDeviceList::removeUnconecteHidDevice({});
        settle();
        Nolvane::AppConfigUtils::overrideConfig(std::nullopt);
    }

    // Paths under the temporary root; root is declared before the overrides that call this, so it
    // already exists when their initialisers run.
    fs::path folder(const std::string& name) const { return fs::path(root.path().toStdString()) / name; }

    QTemporaryDir root;
    const Plinthkit::Override<std::optional<fs::path>> resources =
        NvKit::PathUtils::mainBundleOverride().overrideWith(folder("resources"));
    const Plinthkit::Override<std::optional<fs::path>> caches =
        NvKit::PathUtils::cachesFolderOverride().overrideWith(folder("caches"));
    // Waits are built from 200 ms, 100 ms and 10 ms so that reads, reboots and erases finish
    // quickly; the other numbers are passed as they stand.
    const Plinthkit::Override<NvUsbKit::HidDataSettings> quickReads =
        NvUsbKit::HidDataBaseUtils::settings().overrideWith({TestSupport::patient(200ms), 64});
    const Plinthkit::Override<NvKit::NvStHidDeviceSettings> reboots =
        NvKit::NvStHidDevice::settings().overrideWith({TestSupport::patient(100ms), 30, 201});
    const Plinthkit::Override<NvKit::StHidDownloadSettings> quickErases =
        NvKit::StHidDownload::settings().overrideWith({11, 10ms});
    NolvaneTest::AlertRecorder alerts;
    NolvaneTest::FilePanelResponder panels;
};

TEST_F(RomUpdateOverUmockdev, PlugUpdateUnplug) {
    QMainWindow window;
    auto* page = new Nolvane::RomUpdateViewController;
    window.setCentralWidget(page);
    window.show();
    // Called only to bring the default device manager up before the device is plugged.
    NvKit::DeviceManager::defaultManager();

    const FlashedDevice device = FlashedDevice::make();
    // Held in an optional so that reset, further down, destroys it and so unplugs the device while
    // the page is still open.
    std::optional<NolvaneTest::ReenumeratingDevice> plugged(std::in_place, device.emulator);
    ASSERT_TRUE(eventually([] { return NvKit::NvDeviceList::currentDevice() != nullptr; }));

    const Image image(30);
    const Plinthkit::Bytes external = Firmware::pattern(300, 5);
    // A package holding the internal image under entry "2" and a generated pattern for the
    // external flash under entry "4".
    Firmware::writePackage(folder("update.vrlx"), {{"2", image.file()}, {"4", external}});
    page->chooseRomButton()->click();
    ASSERT_EQ(panels.count(), 1u);
    panels.answer(QString::fromStdString(folder("update.vrlx").string()));

    // The download runs in the background, so the test waits for its single alert before checking
    // and answering it.
    page->downloadButton()->click();
    ASSERT_TRUE(eventually([&] { return alerts.count() == 1; }));
    EXPECT_EQ(alerts.last().title, "Success");
    EXPECT_EQ(alerts.last().message, "Download was success!");
    alerts.answer();

    // The internal flash must hold the image, and the external data is read from just past the
    // header that precedes it in external flash.
    EXPECT_EQ(device.internal(image.bytes.size()), image.bytes);
    EXPECT_EQ(device.external(NvKit::StHidDownload::ExFlashHeader::size, external.size()), external);
    EXPECT_TRUE(device.runsNewFirmware());
    EXPECT_EQ(device.flash->counters().refused, 0);
    // Into the bootloader and back, on two new nodes, and still the one listed device.
    EXPECT_EQ(plugged->seenNodes().size(), 3u);
    // Still exactly one listed device, now reporting the model name of the new firmware.
    ASSERT_EQ(NvKit::NvDeviceList::devices().size(), 1u);
    EXPECT_EQ(NvKit::NvDeviceList::currentDevice()->modelName(), "EMU-1 v2");

    plugged.reset();
    ASSERT_TRUE(eventually([] { return NvKit::NvDeviceList::devices().empty(); }));
    // With no device the download is refused at once, so the second alert is counted without any
    // waiting.
    page->downloadButton()->click();
    ASSERT_EQ(alerts.count(), 2u);
    EXPECT_EQ(alerts.last().message, "No device connected");
}

} // namespace
} // namespace AppTest
