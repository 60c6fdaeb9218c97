// The firmware page with a device in DFU mode on the mock USB bus, flashed by Debian's dfu-util: each
// DfuSe file of the table chosen and downloaded as a user does, then the device's flash and option bytes
// read back. A file that is not whole, not for this device or not for its internal flash alone opens as any
// other and ends in the page's failure with not a byte of the device changed.
#include "App/RomUpdate/Controller/RomUpdateViewController.h"
#include "DfuEmulator/DfuSeSetups.h"
#include "NvKit/Source/Manager/StDfuDeviceManager.h"
#include "NvKit/Source/View/NvLabelToolButton.h"
#include "NvKit/Tests/Dfu/DfuSeFileCases.h"
#include "NvKit/Tests/Dfu/DfuTestBed.h"
#include "PageOverUmockdev.h"
#include "Window/AlertRecorder.h"
#include "Window/FilePanelResponder.h"

#include <QMainWindow>
#include <QRandomGenerator>

namespace AppTest {
namespace {

using DfuEmulator::flashBase;
using DfuEmulator::optionBytesBase;
using DfuEmulator::optionBytesSize;
using DfuTest::DfuSeFileCase;
using Plinthkit::Bytes;

// The internal flash of the device: 128 pages of 2 KiB (DfuEmulator::pages2K).
constexpr std::uint32_t flashSize = 128 * 2048;

class DfuSeFlashOverUmockdev : public PageOverUmockdev, public testing::WithParamInterface<DfuSeFileCase> {
protected:
    void SetUp() override {
        PageOverUmockdev::SetUp();
        device = std::make_shared<DfuEmulator::DfuSeDevice>(DfuEmulator::dfuSeSetup(DfuEmulator::pages2K()));
        QRandomGenerator random(23);
        Bytes memory(flashSize);
        for (auto& byte : memory) {
            byte = std::uint8_t(random.bounded(256));
        }
        device->preload(flashBase, memory);
        bus.plugDfu(NolvaneTest::MockDfuDevice{}, device);
        // The listing a USB event starts.
        NvKit::StDfuDeviceManager::defaultManager().refreashStDfuDevice(true);
        NvKit::StDfuDeviceManager::defaultManager().waitForListings();

        page = new Nolvane::RomUpdateViewController;
        window.setCentralWidget(page);
        window.show();
    }
    void TearDown() override {
        NvKit::StDfuDeviceManager::defaultManager().waitForListings();
        NvKit::NvDeviceList::removeUnconecteDfuDevice({});
        PageOverUmockdev::TearDown();
    }

    DfuTest::DfuTestBed bed{true, QStringLiteral(NOLVANE_DFU_UTIL)};
    QTemporaryDir scratch;
    NolvaneTest::AlertRecorder alerts;
    NolvaneTest::FilePanelResponder panels;
    QMainWindow window;
    Nolvane::RomUpdateViewController* page = nullptr;
    std::shared_ptr<DfuEmulator::DfuSeDevice> device;
};

TEST_P(DfuSeFlashOverUmockdev, TheDeviceGetsTheWholeFileOrNothing) {
    const DfuSeFileCase& c = GetParam();
    ASSERT_TRUE(NvKit::NvDeviceList::currentDevice());
    const Bytes before = device->memory(flashBase, flashSize);
    const Bytes optionBytes = device->memory(optionBytesBase, optionBytesSize);
    const QString file = scratch.path() + "/firmware.vrl";
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.file);
    }

    page->chooseRomButton()->click();
    ASSERT_EQ(panels.count(), 1u);
    panels.answer(file);
    ASSERT_EQ(alerts.count(), 0u) << "the file opens";
    page->downloadButton()->click();
    ASSERT_TRUE(eventually([&] { return alerts.count() == 1; }));

    Bytes expected = before;
    if (c.refusal.isEmpty()) {
        EXPECT_EQ(alerts.last().title, "Success");
        EXPECT_EQ(alerts.last().message, "Download was success!");
        std::copy(c.image.begin(), c.image.end(), expected.begin() + (c.address - flashBase));
    } else {
        EXPECT_EQ(alerts.last().title, "Warning");
        EXPECT_EQ(alerts.last().message, "Sorry, download was failed!");
    }
    EXPECT_TRUE(device->memory(flashBase, flashSize) == expected) << "the flash is not what it should be";
    EXPECT_TRUE(device->memory(optionBytesBase, optionBytesSize) == optionBytes)
        << "the option bytes changed";
    alerts.answer();
}

INSTANTIATE_TEST_SUITE_P(Files, DfuSeFlashOverUmockdev, testing::ValuesIn(DfuTest::dfuSeFileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace AppTest
