// The customisation page from the hot-plug event on: the real monitors and hidapi on the mock USB bus, a
// mock hidraw node answered by the device emulator that keeps what is written to it.
#include "../App/CustomizableDevice.h"
#include "App/Config/AppIdentifiers.h"
#include "App/Customize/Controller/CustomizeTabViewController.h"
#include "App/Customize/Controller/CustomizeViewController.h"
#include "App/Customize/Model/CustomizeTab.h"
#include "NvKit/Source/Controller/Customize/ParametersSetViewController.h"
#include "NvKit/Source/Manager/DeviceManager.h"
#include "NvKit/Source/Model/Customize/Parameter.h"
#include "NvKit/Source/Utils/ResourcesUtils/Storyboard.h"
#include "PageOverUmockdev.h"
#include "Window/AlertRecorder.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

namespace AppTest {
namespace {

using NolvaneTest::MockHidDevice;
using NolvaneTest::UmockdevHarness;

// Fixture that adds an alert recorder, so the test can count the alerts the page raises and read
// the last one's message.
class CustomizeOverUmockdev : public PageOverUmockdev {
protected:
    NolvaneTest::AlertRecorder alerts;
};

TEST_F(CustomizeOverUmockdev, PlugReadWriteUnplug) {
    // The page is shown inside a real window, because the edited field must be visible before keys
    // are typed into it.
    QMainWindow window;
    auto* page =
        NvKit::Storyboard::named(Nolvane::AppIdentifiers::contentStoryboard)
            .instantiate<Nolvane::CustomizeViewController>(Nolvane::AppIdentifiers::customizeViewController);
    ASSERT_NE(page, nullptr);
    window.setCentralWidget(page);
    window.resize(900, 640);
    window.show();
    Nolvane::CustomizeTabViewController* tabs = page->tabViewController();
    // Called only to bring the default device manager up before the node is plugged.
    NvKit::DeviceManager::defaultManager();

    const CustomizableDevice device = CustomizableDevice::make();
    // Snapshots taken before the plug, so that after the write every stored group and the picture
    // stream can be compared with what the device held.
    const Emulator::StoredParameters stored = device.memory->parameters();
    const Plinthkit::Bytes pictures = device.pictureStream();
    MockHidDevice node;
    node.port = "1-4";
    // The emulator answers the node's reads and writes, and the checks below read its memory
    // directly.
    const auto id = bus.plugHid(node, UmockdevHarness::emulating(device.emulator));
    // The device change reads it.
    ASSERT_TRUE(eventually([&] { return tabs->parameter() != nullptr && !tabs->isBusy(); }));
    EXPECT_EQ(tabs->numberOfTabs(), 5);

    auto* parameters =
        qobject_cast<NvKit::ParametersSetViewController*>(tabs->tabItem(Nolvane::CustomizeTab::parameters));
    ASSERT_NE(parameters, nullptr);
    tabs->selectTab(1);
    QLineEdit* field = parameters->field(10001); // TCR of Ni
    ASSERT_TRUE(field->isVisible());
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "345");
    page->writeButton()->click();
    // The test waits for busy and then for idle, because waiting for idle alone could pass before
    // the write has even started.
    ASSERT_TRUE(eventually([&] { return tabs->isBusy(); }));
    ASSERT_TRUE(eventually([&] { return !tabs->isBusy(); }));
    EXPECT_EQ(alerts.count(), 0u);
    // Only tcr[1] may change, to the 345 typed in; every other group and the pictures must come
    // back as they were, so the write touches nothing else.
    Emulator::StoredParameters expected = stored;
    expected.tcr[1] = 345;
    const Emulator::StoredParameters written = device.memory->parameters();
    EXPECT_EQ(written.tcr, expected.tcr);
    EXPECT_EQ(written.power, expected.power);
    EXPECT_EQ(written.lcdLight, expected.lcdLight);
    EXPECT_EQ(written.powerLine, expected.powerLine);
    EXPECT_EQ(written.temperatureLines, expected.temperatureLines);
    EXPECT_EQ(written.voltageLine, expected.voltageLine);
    EXPECT_EQ(device.pictureStream(), pictures);

    bus.unplug(id);
    // The registry must empty first, then settle runs, and only after that is the page's own state
    // checked.
    ASSERT_TRUE(eventually([] { return NvKit::NvDeviceList::devices().empty(); }));
    settle();
    EXPECT_EQ(tabs->parameter(), nullptr);
    // With no device the read is refused at once, so the alert is counted without any waiting.
    page->readButton()->click();
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.last().message, "No device connected");
}

} // namespace
} // namespace AppTest
