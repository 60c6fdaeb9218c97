// The customisation page as a user drives it: the segment bar, Read and Write, and the tabs, with emulated
// HID devices and the dfu-util stand-in behind the real registry. Each write is checked on the device's
// side afterwards.
#include "CustomizePage.h"

namespace AppTest {
namespace {

TEST_F(CustomizeTest, AReadOneChangedFieldAndAWriteChangeExactlyThatFieldOfAHidDevice) {
    const CustomizableDevice device = plugCustomizable();
    freshPage();
    untilIdle();
    ASSERT_TRUE(tabs()->parameter());
    EXPECT_EQ(alerts.count(), 0u);
    // Every editor holds the very record that was read.
    int editors = 0;
    for (QWidget* item : tabs()->tabItems()) {
        if (auto* editor = dynamic_cast<NvKit::ParametersViewControllerDelegate*>(item)) {
            EXPECT_EQ(editor->parameter(), tabs()->parameter());
            ++editors;
        }
    }
    EXPECT_EQ(editors, 4);
    const StoredParameters before = device.memory->parameters();
    const Bytes picturesBefore = device.pictureStream();

    type(tcrNiTag, "321");
    EXPECT_EQ(tabs()->parameter()->tcrValue.ni, 321);
    device.emulator->clearRequests();
    const WriteSeen seen = write();
    EXPECT_TRUE(seen.sheetModal);
    EXPECT_FALSE(seen.percentShown);
    EXPECT_EQ(seen.finalProgress, 100);
    EXPECT_EQ(alerts.count(), 0u) << "a write that worked says nothing";

    const StoredParameters after = device.memory->parameters();
    EXPECT_EQ(changedFields(before, after), std::vector<std::string>{"tcr.ni"});
    EXPECT_EQ(after.tcr[1], 321);
    EXPECT_EQ(after.ends, 1);
    // The pictures went first, unchanged, then the parameters.
    EXPECT_EQ(device.pictureStream(), picturesBefore);
    const auto sent = device.emulator->requestCommands();
    const auto pictureFinal = std::find(sent.begin(), sent.end(), HidCommand::writePictureFinal);
    const auto parameterStart = std::find(sent.begin(), sent.end(), HidCommand::writeParameterStart);
    EXPECT_TRUE(pictureFinal < parameterStart);
    EXPECT_NE(parameterStart, sent.end());
}

TEST_F(CustomizeTest, AReadOneChangedFieldAndAWriteChangeExactlyThoseBytesOfADfuDevice) {
    constexpr std::uint32_t parameterAddress = 0x0803F800;
    constexpr std::uint32_t pictureAddress = 0x0803A000;
    // A block as a device keeps it: its mark, values within the limits, and bytes of its own past them.
    QByteArray block(2048, '\0');
    for (int i = 0; i < block.size(); ++i) {
        block[i] = char((i * 7 + 3) & 0xFF);
    }
    const auto put = [&](int offset, std::uint16_t value) {
        block[offset] = char(value & 0xFF);
        block[offset + 1] = char(value >> 8);
    };
    put(0, 0x5A5A);
    put(14, 0);
    for (int offset : {26, 28, 76, 78, 80}) {
        put(offset, static_cast<std::uint16_t>(100 + offset));
    }
    for (int i = 0; i < 10; ++i) {
        put(36 + 2 * i, static_cast<std::uint16_t>(100 + 10 * i)); // tenths of a watt, whole watts
        put(56 + 2 * i, static_cast<std::uint16_t>(200 + i));
    }
    put(84, 2);
    // Twelve pictures 1024 bytes apart, the gaps between them empty.
    QByteArray pictures(12 * 1024, '\0');
    for (int slot = 0; slot < 12; ++slot) {
        for (int i = 0; i < 512; ++i) {
            pictures[slot * 1024 + i] = char((slot * 31 + i * 5) & 0xFF);
        }
    }
    plugDfu({{parameterAddress, block}, {pictureAddress, pictures}});
    ASSERT_TRUE(std::dynamic_pointer_cast<NvKit::NvDfuDevice>(NvKit::NvDeviceList::currentDevice()));
    freshPage();
    untilIdle();
    ASSERT_TRUE(tabs()->parameter());
    EXPECT_EQ(alerts.count(), 0u);
    EXPECT_EQ(tabs()->numberOfTabs(), 4) << "Display, Parameters, Temperature Lines, Power Lines";
    EXPECT_EQ(parametersTab()->field(tcrNiTag)->text(), "176");

    type(tcrNiTag, "321");
    write();
    EXPECT_EQ(alerts.count(), 0u);
    const auto memory = dfu.state().devices[0].memory;
    QByteArray expected = block;
    // TCR of Ni, at 76.
    expected[76] = char(321 & 0xFF);
    expected[77] = char(321 >> 8);
    EXPECT_EQ(memory.read(parameterAddress, 2048).toHex().toStdString(), expected.toHex().toStdString());
    EXPECT_EQ(memory.read(pictureAddress, 12 * 1024), pictures);
    EXPECT_FALSE(dfu.overlapped());
}

// dfu-util erases every whole page a write touches; without the device's layout the page cannot bring
// back the bytes beside the pictures, so the write ends in the page's failure with the device untouched.
TEST_F(CustomizeTest, AWriteToADfuDeviceWhosePagesAreNotKnownChangesNothing) {
    // Parameters at 0803F800 and pictures at 0803A000, in 2 KiB pages that hold other bytes beside them.
    const QByteArray memory(0x6000, char(0x5A));
    struct Case {
        const char* name;
        std::function<void(DfuStandIn::State&)> unknownPages;
    };
    const Case cases[] = {
        {"the listing fails",
         [](DfuStandIn::State& s) {
             s.fault = DfuStandIn::Fault{};
             s.fault->kind = "exit";
             s.fault->op = "list";
         }},
        {"alt 0's name states no layout",
         [](DfuStandIn::State& s) { s.devices[0].altNames = QStringList{"@Internal Flash"}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NvKit::NvDeviceList::removeUnconecteDfuDevice({});
        dfu.setState({});
        plugDfu({{0x0803A000, memory}});
        freshPage();
        untilIdle();
        ASSERT_TRUE(tabs()->parameter());
        const std::size_t before = alerts.count();
        type(tcrNiTag, "321");
        auto s = dfu.state();
        c.unknownPages(s);
        dfu.setState(s);

        write();
        ASSERT_EQ(alerts.count(), before + 1);
        EXPECT_EQ(alerts.lastShown(), writeFailed);
        alerts.answer();
        EXPECT_EQ(dfu.state().devices[0].memory.read(0x0803A000, 0x6000), memory);
        for (const auto& run : dfu.state().runs) {
            EXPECT_FALSE(run.arguments.contains("-D")) << run.arguments.join(' ').toStdString();
        }
        EXPECT_TRUE(dfu.strayWorkFiles().isEmpty()) << dfu.strayWorkFiles().join(' ').toStdString();
    }
}

TEST_F(CustomizeTest, APixelPaintedInTheEditorIsTheOnlyChangeOfTheDevicesPictures) {
    const CustomizableDevice device = plugCustomizable();
    freshPage();
    untilIdle();
    DisplayViewController* display = displayTab();
    ASSERT_NE(display, nullptr);
    Nolvane::TableView* table = display->mainTableView();
    ASSERT_EQ(table->numberOfRows(), 12);
    std::vector<QPointer<QWidget>> cells;
    for (int row = 0; row < 12; ++row) {
        cells.emplace_back(table->cellView(row));
    }

    constexpr int slot = 3;
    constexpr int x = 5;
    constexpr int y = 9;
    auto* row = qobject_cast<Nolvane::DisplayTableCellView*>(table->cellView(slot));
    ASSERT_NE(row, nullptr);
    const bool wasDark = isDark(row->displayImageView()->pixmap().toImage(), x, y);
    row->editButton()->click();
    NvKit::DisplaySetViewController* sheet = display->displaySetViewController();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), display);
    EXPECT_EQ(sheet->imageIndex(), slot);
    EXPECT_EQ(sheet->device(), NvKit::NvDeviceList::currentDevice());
    EXPECT_EQ(sheet->windowTitle(), "Picture 4");
    // A click on the cell of the pixel (cells are 8 points apart) turns it over; OK keeps it.
    NolvaneTest::sendMouse(sheet->editingImageView(), QEvent::MouseButtonRelease,
                           QPointF(8 * x + 3, 8 * y + 3), Qt::LeftButton, Qt::NoButton);
    sheet->findChild<QAbstractButton*>(QStringLiteral("commitButton"))->click();
    flushDeletes();

    // Only the edited row was drawn anew, and it shows the change.
    for (int other = 0; other < 12; ++other) {
        if (other != slot) {
            EXPECT_EQ(cells[static_cast<std::size_t>(other)].data(), table->cellView(other)) << other;
        }
    }
    EXPECT_TRUE(cells[slot].isNull());
    row = qobject_cast<Nolvane::DisplayTableCellView*>(table->cellView(slot));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(isDark(row->displayImageView()->pixmap().toImage(), x, y), !wasDark);
    EXPECT_EQ(display->displaySetViewController(), nullptr) << "the sheet goes once closed";

    const Bytes before = device.pictureStream();
    write();
    EXPECT_EQ(alerts.count(), 0u);
    Bytes expected = before;
    const auto [byte, bit] = device.bitOf(slot, x, y);
    expected[byte] ^= bit;
    EXPECT_EQ(device.pictureStream(), expected);
}

TEST_F(CustomizeTest, TheTabsFollowTheSwitchesAndTheDevicesFunctions) {
    const QStringList five{"Display", "Parameters", "Temperature Lines", "Power Lines", "Voltage Lines"};
    struct Case {
        const char* name;
        bool display;
        bool customize;
        Bytes functions;
        QStringList shown;
        bool read;
        bool pictures;
    };
    const std::vector<Case> cases{
        {"every function", true, true, customizable, five, true, true},
        {"pictures switched off", false, true, customizable, five.mid(1), true, false},
        {"TCR alone", true, true, {0, 1, 0, 0, 0, 0, 0, 0}, {"Parameters"}, true, false},
        {"power values and the third temperature curve alone",
         true,
         true,
         {0, 0, 0, 0, 0, 1, 0, 1},
         {},
         false,
         false},
        {"a display, a power curve and a voltage curve",
         true,
         true,
         {1, 0, 0, 1, 0, 0, 1, 0},
         {"Display", "Power Lines", "Voltage Lines"},
         true,
         true},
        {"nothing to customise", true, true, notCustomizable, {}, false, false},
        {"customising switched off", true, false, customizable, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyRegistry();
        settle();
        setSwitches(c.display, c.customize);
        freshPage();
        const QStringList before = c.display ? five.mid(0, 4) : five.mid(1, 3);
        EXPECT_EQ(page->menuSegmentControl()->labels(), before) << "no device handled yet";
        EXPECT_EQ(tabs()->numberOfTabs(), c.display ? 5 : 4);

        const CustomizableDevice device = plugCustomizable(c.functions);
        untilIdle();
        const auto sent = device.emulator->requestCommands();
        // Each of the device's tabs is the page of its position, and the bar names the same tabs.
        const QStringList shown = c.shown.isEmpty() ? before : c.shown;
        EXPECT_EQ(page->menuSegmentControl()->labels(), shown);
        if (!c.shown.isEmpty()) {
            ASSERT_EQ(tabs()->numberOfTabs(), shown.size());
            for (int tab = 0; tab < shown.size(); ++tab) {
                const auto position = static_cast<CustomizeTab>(five.indexOf(shown[tab]));
                EXPECT_EQ(tabs()->tabView()->widget(tab), tabs()->tabItem(position)) << tab;
            }
        }
        EXPECT_EQ(countOf(sent, HidCommand::readTcr), c.read ? 1u : 0u);
        EXPECT_EQ(countOfMain(sent, 0x12) > 0, c.pictures) << "picture names";
        EXPECT_EQ(alerts.count(), 0u);
        unplug(device.emulator);
    }
}

} // namespace
} // namespace AppTest
