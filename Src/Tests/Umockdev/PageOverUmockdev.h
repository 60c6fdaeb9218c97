#pragma once

// What the program's pages share on the mock USB bus: the scenes registered and the shipped configuration
// in place, quick reads, and the bus, the monitors, the side menu and the registry emptied after each test.

#include "../App/AppTestBed.h"
#include "NvUsbKit/Source/UsbMoniter/UsbMoniter.h"
#include "Patience.h"
#include "UmockdevHarness.h"

namespace AppTest {

class PageOverUmockdev : public ::testing::Test {
protected:
    void SetUp() override {
        Nolvane::registerAppScenes();
        Nolvane::AppConfigUtils::overrideConfig(shippedConfig());
    }
    void TearDown() override {
        bus.unplugAll();
        NvUsbKit::UsbMoniter::stopMoniter();
        Nolvane::Menu::clear();
        NvKit::NvDeviceList::removeUnconecteHidDevice({});
        settle();
        Nolvane::AppConfigUtils::overrideConfig(std::nullopt);
    }

    const Plinthkit::Override<NvUsbKit::HidDataSettings> quickReads =
        NvUsbKit::HidDataBaseUtils::settings().overrideWith(
            {TestSupport::patient(std::chrono::seconds(1)), 64});
    NolvaneTest::UmockdevHarness& bus = NolvaneTest::UmockdevHarness::shared();
};

} // namespace AppTest
