// The header and the device information page from the hot-plug event on: the real monitors and hidapi on
// the mock USB bus, a mock hidraw node answered by the device emulator.
#include "App/Common/View/KeyValueInfoCellView.h"
#include "App/DeviceInformation/Controller/DeviceInformationViewController.h"
#include "App/HomePage/Controller/HomeMainViewController.h"
#include "NvKit/Source/Manager/DeviceManager.h"
#include "PageOverUmockdev.h"

#include <QLabel>

namespace AppTest {
namespace {

using NolvaneTest::MockHidDevice;
using NolvaneTest::UmockdevHarness;

using HeaderOverUmockdev = PageOverUmockdev;

QString value(const Nolvane::DeviceInformationViewController& page, int row) {
    const auto* cell = qobject_cast<Nolvane::KeyValueInfoCellView*>(page.mainTableView()->cellView(row));
    return cell != nullptr ? cell->valueLabel()->text() : QString();
}

TEST_F(HeaderOverUmockdev, PluggingAndUnpluggingShowsInTheHeaderAndTheInformationRows) {
    Nolvane::HomeMainViewController content;
    content.show();
    // The page of the menu's second entry.
    auto* page = qobject_cast<Nolvane::DeviceInformationViewController*>(
        static_cast<QWidget*>(Nolvane::Menu::items()[1]->content));
    ASSERT_NE(page, nullptr);
    QLabel* label = content.currentDeviceLabel();
    EXPECT_EQ(label->text(), " Unknow ");

    NvKit::DeviceManager::defaultManager();
    DeviceState state;
    state.identity.modelName = "MOCK-9";
    state.identity.productName = "Mock vaporiser";
    MockHidDevice device;
    device.port = "1-3";
    const auto id = bus.plugHid(device, UmockdevHarness::emulating(std::make_shared<DeviceEmulator>(state)));
    ASSERT_TRUE(eventually([&] { return label->text() == " MOCK-9 "; })) << label->text().toStdString();
    EXPECT_TRUE(
        eventually([&] { return value(*page, 0) == "Mock vaporiser" && value(*page, 1) == "MOCK-9"; }));

    bus.unplug(id);
    ASSERT_TRUE(eventually([&] { return label->text() == " Unknow "; })) << label->text().toStdString();
    EXPECT_EQ(value(*page, 0), "Unknow");
    EXPECT_EQ(value(*page, 1), "Unknow");
}

} // namespace
} // namespace AppTest
