// The customisation page's reads and writes when things go wrong or overlap: a device pulled out in the
// middle, requests that come while one runs, a record that must not reach another device, and the tab the
// page remembers across reads and devices and chosen by keyboard.
#include "CustomizePage.h"
#include "FailingDevice.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gmock/gmock.h>

namespace AppTest {
namespace {

using Emulator::FaultRule;

TEST_F(CustomizeTest, ADeviceUnpluggedMidReadEndsInAnAlertAndIsReadAndWrittenWhenItComesBack) {
    const CustomizableDevice device = plugCustomizable();
    const StoredParameters stored = device.memory->parameters();
    const Bytes pictures = device.pictureStream();
    // Pulled out while its TCR values are asked for; the hot-plug event comes after the failure.
    device.emulator->addFault(FaultRule{Fault::vanish, 0x0C, 0x00, 1, 1});
    freshPage();
    ASSERT_TRUE(eventually([&] { return alerts.count() == 1; }));
    EXPECT_EQ(alerts.lastShown(), readFailed);
    EXPECT_EQ(alerts.coveredAtAlert, std::vector<bool>{false}) << "the overlay goes before the alert";
    unplug(device.emulator);
    alerts.answer();
    untilIdle();
    EXPECT_FALSE(tabs()->parameter());
    EXPECT_TRUE(NvKit::NvDeviceList::devices().empty());

    // Usable again: Write says there is nothing, and the device read anew once it is back.
    page->writeButton()->click();
    EXPECT_EQ(alerts.lastShown(), noDevice);
    alerts.answer();
    ASSERT_TRUE(bus.replug(device.emulator));
    connected();
    untilIdle();
    ASSERT_TRUE(tabs()->parameter());
    EXPECT_EQ(alerts.count(), 2u);
    type(tcrNiTag, "222");
    write();
    EXPECT_EQ(alerts.count(), 2u);
    EXPECT_EQ(changedFields(stored, device.memory->parameters()), std::vector<std::string>{"tcr.ni"});
    EXPECT_EQ(device.pictureStream(), pictures);
}

TEST_F(CustomizeTest, ADeviceUnpluggedMidWriteKeepsWhatItHadAndThePageWritesItWhenItComesBack) {
    const CustomizableDevice device = plugCustomizable();
    const StoredParameters stored = device.memory->parameters();
    const Bytes pictures = device.pictureStream();
    freshPage();
    untilIdle();
    type(tcrNiTag, "333");
    // Pulled out when the pictures are in and the changed TCR values go; the hot-plug event comes after the
    // failure.
    device.emulator->addFault(FaultRule{Fault::vanish, 0x0B, 0x00, 1, 1});
    const WriteSeen seen = write();
    EXPECT_EQ(seen.finalProgress, 100);
    EXPECT_EQ(alerts.lastShown(), writeFailed);
    EXPECT_EQ(alerts.coveredAtAlert, std::vector<bool>{false}) << "the sheet goes before the alert";
    unplug(device.emulator);
    alerts.answer();
    untilIdle();
    // The device keeps all it had.
    EXPECT_EQ(fieldsOf(device.memory->parameters()), fieldsOf(stored));
    EXPECT_EQ(device.pictureStream(), pictures);
    EXPECT_FALSE(tabs()->parameter()) << "the record went with its device";

    ASSERT_TRUE(bus.replug(device.emulator));
    connected();
    untilIdle();
    ASSERT_TRUE(tabs()->parameter());
    type(tcrNiTag, "333");
    write();
    EXPECT_EQ(alerts.count(), 1u);
    EXPECT_EQ(changedFields(stored, device.memory->parameters()), std::vector<std::string>{"tcr.ni"});
    EXPECT_EQ(device.pictureStream(), pictures);
}

TEST_F(CustomizeTest, AReadOrWriteThatFailsWithAnythingElseEndsTheSameWayAndWritesWhatItWas) {
    using Operation = FailingDevice::Operation;
    struct Case {
        const char* name;
        Operation failing;
        std::function<void()> fail;
        std::pair<QString, QString> said;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {"a read", Operation::readParas, [] { throw std::runtime_error("the device went quiet"); },
         readFailed, "Read from device failed: std::runtime_error: the device went quiet"},
        {"a write", Operation::writeParas, [] { throw std::bad_alloc(); }, writeFailed,
         "Write to device failed: std::bad_alloc: std::bad_alloc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NvKit::NvDeviceList::removeUnconecteDfuDevice({});
        ASSERT_TRUE(NvKit::NvDeviceList::add(std::make_shared<FailingDevice>(std::set{c.failing}, c.fail)));
        alerts.coveredAtAlert.clear();
        const std::size_t before = alerts.count();
        testing::internal::CaptureStdout();
        freshPage();
        untilIdle();
        if (c.failing == Operation::writeParas) {
            ASSERT_TRUE(tabs()->parameter()) << "the read went through";
            write();
        }
        EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr(c.printed + "\n"));
        ASSERT_EQ(alerts.count(), before + 1);
        EXPECT_EQ(alerts.lastShown(), c.said);
        EXPECT_EQ(alerts.coveredAtAlert, std::vector<bool>{false})
            << "the page is uncovered before the alert";
        EXPECT_FALSE(tabs()->isBusy());
        alerts.answer();
    }
}

TEST_F(CustomizeTest, RequestsThatComeWhileAReadRunsFoldIntoOneReadAfterIt) {
    const CustomizableDevice device = plugCustomizable();
    {
        HeldRequest held(*device.emulator, HidCommand{0x12, 0x01}, textBytes("Picture 1"));
        freshPage();
        ASSERT_TRUE(held.waitUntilReached());
        settle();
        EXPECT_TRUE(tabs()->isBusy());
        ASSERT_NE(tabs()->loadingView(), nullptr);
        EXPECT_TRUE(tabs()->loadingView()->isVisible());
        EXPECT_EQ(tabs()->loadingView()->parentWidget(), page);
        EXPECT_EQ(tabs()->loadingView()->geometry(), page->rect()) << "the whole page is covered";
        // Read twice, Write, and a device change meanwhile.
        page->readButton()->click();
        page->readButton()->click();
        page->writeButton()->click();
        post(NvKit::NotificationNames::deviceConnectedStateChangeNotificationName, {{"state", true}});
        settle();
        held.release();
        untilIdle();
    }
    EXPECT_EQ(alerts.count(), 0u);
    EXPECT_EQ(countOf(device.emulator->requestCommands(), HidCommand::readTcr), 2u)
        << "the read and one more";
    EXPECT_EQ(countOf(device.emulator->requestCommands(), HidCommand::writeParameterStart), 0u)
        << "a write asked for mid-read is not run on a record that is being replaced";
    EXPECT_TRUE(tabs()->parameter());
    EXPECT_FALSE(tabs()->loadingView()->isVisible());
}

TEST_F(CustomizeTest, NothingIsSentWhileAFirmwareDownloadRunsAndOneReadFollowsIt) {
    const CustomizableDevice device = plugCustomizable();
    freshPage();
    untilIdle();
    ASSERT_TRUE(tabs()->parameter());
    device.emulator->clearRequests();
    auto running = std::make_shared<DownloadGate::Download>(DownloadGate::begin());
    page->readButton()->click();
    page->writeButton()->click();
    post(NvKit::NotificationNames::deviceConnectedStateChangeNotificationName, {{"state", true}});
    settle();
    EXPECT_TRUE(device.emulator->requestCommands().empty());
    EXPECT_FALSE(tabs()->isBusy());

    running->end();
    untilIdle();
    const auto sent = device.emulator->requestCommands();
    EXPECT_EQ(countOf(sent, HidCommand::readTcr), 1u);
    EXPECT_EQ(countOf(sent, HidCommand::writeParameterStart), 0u);
    EXPECT_EQ(alerts.count(), 0u);
    EXPECT_TRUE(tabs()->parameter());
}

TEST_F(CustomizeTest, ARecordIsNeverWrittenToAnotherDevice) {
    const CustomizableDevice first = plugCustomizable();
    freshPage();
    untilIdle();
    ASSERT_TRUE(tabs()->parameter());
    // A second device whose parameters cannot be read.
    CustomizableDevice second = CustomizableDevice::make();
    second.emulator->state().usb.serialNumber = "EMU0002";
    second.emulator->addFault(FaultRule{Fault::negativeAck, 0x0C, 0x00, 1, 0});
    plug(second.emulator);
    const StoredParameters secondStored = second.memory->parameters();

    unplug(first.emulator);
    ASSERT_TRUE(eventually([&] { return alerts.count() == 1; }));
    EXPECT_EQ(alerts.lastShown(), readFailed);
    alerts.answer();
    untilIdle();
    page->writeButton()->click();
    untilIdle();
    EXPECT_EQ(alerts.lastShown(), noDevice);
    EXPECT_EQ(second.memory->parameters().starts, 0);
    EXPECT_EQ(fieldsOf(second.memory->parameters()), fieldsOf(secondStored));
}

TEST_F(CustomizeTest, TheRememberedTabShowsAgainAfterEachReadWithinTheTabsShown) {
    const CustomizableDevice device = plugCustomizable();
    freshPage();
    untilIdle();
    ASSERT_EQ(tabs()->numberOfTabs(), 5);
    struct Case {
        int segment;
        std::vector<int> afterRead;
    };
    // Through the next tab and back; the last one goes through the first.
    for (const Case& c : {Case{2, {3, 2}}, Case{4, {0, 4}}, Case{0, {1, 0}}}) {
        SCOPED_TRACE(c.segment);
        clickSegment(c.segment);
        EXPECT_EQ(tabs()->selectedTab(), c.segment);
        selections.clear();
        page->readButton()->click();
        untilIdle();
        // The reload of the tabs shows tab 0 first.
        ASSERT_GE(selections.size(), 2u);
        EXPECT_EQ(std::vector<int>(selections.end() - 2, selections.end()), c.afterRead);
        EXPECT_EQ(tabs()->selectedTab(), c.segment);
        EXPECT_EQ(page->menuSegmentControl()->selectedSegment(), c.segment) << "the bar follows the tab";
    }

    // An index past the tabs shown selects the last one.
    post(Names::customizeMenuChangeNotificationName, {{"index", 9}});
    EXPECT_EQ(tabs()->selectedTab(), 4);
    EXPECT_EQ(tabs()->selectedTabviewItemIndexBeforeReadFromDevice(), 4);

    // The next device has two tabs: the remembered fifth becomes the second.
    CustomizableDevice small = CustomizableDevice::make({1, 1, 0, 0, 0, 0, 0, 0});
    small.emulator->state().usb.serialNumber = "EMU0002";
    plug(small.emulator);
    unplug(device.emulator);
    untilIdle();
    EXPECT_EQ(alerts.count(), 0u);
    EXPECT_EQ(page->menuSegmentControl()->labels(), QStringList({"Display", "Parameters"}));
    EXPECT_EQ(tabs()->selectedTabviewItemIndexBeforeReadFromDevice(), 1);
    EXPECT_EQ(tabs()->selectedTab(), 1);
    EXPECT_EQ(page->menuSegmentControl()->selectedSegment(), 1);

    // Without a device the remembered tab is the first again; the tabs stay as they were.
    unplug(small.emulator);
    untilIdle();
    EXPECT_EQ(tabs()->selectedTabviewItemIndexBeforeReadFromDevice(), 0);
    EXPECT_EQ(tabs()->numberOfTabs(), 2);
    EXPECT_EQ(page->menuSegmentControl()->labels(), QStringList({"Display", "Parameters"}));
}

// The arrow keys on the segment bar choose the tab as a click does, through the same notification; the bar
// keeps the focus for the next key. A click on a segment ends the typing in a field; a selection made in
// code posts nothing.
TEST_F(CustomizeTest, TheSegmentBarsArrowKeysChooseTheTabAsAClickDoes) {
    const CustomizableDevice device = plugCustomizable();
    freshPage();
    untilIdle();
    makeWindowActive();
    std::vector<int> posted;
    const auto observer = Plinthkit::NotificationCenter::defaultCenter().addObserver(
        Names::customizeMenuChangeNotificationName, Plinthkit::NotificationCenter::Delivery::postingThread,
        [&posted](const Plinthkit::Notification& n) { posted.push_back(n.userInfo.value("index").toInt()); });

    Nolvane::SegmentedControl* bar = page->menuSegmentControl();
    bar->setFocus(Qt::TabFocusReason);
    for (const auto& [key, tab] : {std::pair{Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Left, 1}}) {
        QTest::keyClick(bar, key);
        EXPECT_EQ(tabs()->selectedTab(), tab);
        EXPECT_EQ(tabs()->selectedTabviewItemIndexBeforeReadFromDevice(), tab);
        EXPECT_TRUE(bar->hasFocus()) << "the bar let go of the focus";
    }
    EXPECT_EQ(posted, (std::vector<int>{1, 2, 1}));

    QLineEdit* field = parametersTab()->field(tcrNiTag);
    field->setFocus();
    clickSegment(3);
    EXPECT_FALSE(field->hasFocus()) << "the typing did not end";
    EXPECT_EQ(tabs()->selectedTab(), 3);
    bar->setSelectedSegment(0);
    EXPECT_EQ(posted, (std::vector<int>{1, 2, 1, 3}));
    Plinthkit::NotificationCenter::defaultCenter().removeObserver(observer);
}

// Pressed from the keyboard, Read and Write cover the page while they run; afterwards the focus is back on
// the button, and Tab goes on from there.
TEST_F(CustomizeTest, TheFocusComesBackToTheButtonThatStartedAReadOrAWrite) {
    const CustomizableDevice device = plugCustomizable();
    freshPage();
    untilIdle();
    makeWindowActive();
    for (QPushButton* button : {page->readButton(), page->writeButton()}) {
        SCOPED_TRACE(button->text().toStdString());
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        untilIdle();
        makeWindowActive();
        EXPECT_TRUE(eventually([&] { return button->hasFocus(); }));
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, Qt::Key_Tab);
        EXPECT_FALSE(button->hasFocus()) << "Tab does not move on";
    }
    EXPECT_EQ(alerts.count(), 0u);
}

// A segment bar wider than the scroll area round it (the page host on a small screen): the segment that the
// arrow keys select comes into view, and so does the selected one when Tab reaches the bar.
TEST(SegmentBar, TheSelectedSegmentIsScrolledIntoView) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QPushButton("Before");
    layout->addWidget(before);
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(area);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    auto* bar = new Nolvane::SegmentedControl;
    bar->setLabels({"Display", "Parameters", "Temperature Lines", "Power Lines", "Voltage Lines"});
    row->addWidget(bar);
    area->setWidget(content);
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_GT(bar->width(), area->viewport()->width());
    const auto inView = [&](int segment) {
        const QRect shown(bar->mapTo(area->viewport(), bar->tabRect(segment).topLeft()),
                          bar->tabRect(segment).size());
        return area->viewport()->rect().contains(shown);
    };

    bar->setFocus(Qt::TabFocusReason);
    for (int segment = 1; segment < bar->count(); ++segment) {
        QTest::keyClick(bar, Qt::Key_Right);
        ASSERT_EQ(bar->selectedSegment(), segment);
        EXPECT_TRUE(inView(segment)) << bar->label(segment).toStdString();
    }

    // Away and back by the keyboard, the bar shows its selection again.
    area->horizontalScrollBar()->setValue(0);
    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(bar->hasFocus());
    EXPECT_TRUE(inView(bar->count() - 1));
}

} // namespace
} // namespace AppTest
