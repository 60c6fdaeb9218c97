// The customisation page as a user drives it: the segment bar, Read and Write, and the tabs, with emulated
// HID devices and the dfu-util stand-in behind the real registry. Each write is checked on the device's
// side afterwards.
#include "App/Common/Model/DownloadGate.h"
#include "App/Config/AppIdentifiers.h"
#include "App/Customize/Controller/CustomizeTabViewController.h"
#include "App/Customize/Controller/CustomizeViewController.h"
#include "App/Customize/Controller/DisplayViewController.h"
#include "App/Customize/Model/CustomizeNotificationNames.h"
#include "App/Customize/Model/CustomizeTab.h"
#include "App/Customize/View/DisplayTableCellView.h"
#include "App/Customize/View/SegmentedControl.h"
#include "AppTestBed.h"
#include "CustomizableDevice.h"
#include "NvKit/Source/Controller/Customize/DisplaySetViewController.h"
#include "NvKit/Source/Controller/Customize/ParametersSetViewController.h"
#include "NvKit/Source/Controller/Customize/ParametersViewControllerDelegate.h"
#include "NvKit/Source/Controller/ProgressViewController.h"
#include "NvKit/Source/Manager/StDfuDeviceManager.h"
#include "NvKit/Source/Model/Customize/Parameter.h"
#include "NvKit/Source/Model/Device/NvDfuDevice.h"
#include "NvKit/Source/Utils/ResourcesUtils/Storyboard.h"
#include "NvKit/Source/View/EditableImageView.h"
#include "NvKit/Source/View/NvLoadingProgressView.h"
#include "NvKit/Tests/Dfu/DfuTestBed.h"
#include "Window/AlertRecorder.h"
#include "Window/MouseEvents.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <map>

namespace AppTest {
namespace {

using Emulator::Fault;
using Emulator::StoredParameters;
using Nolvane::CustomizeTab;
using Nolvane::CustomizeTabViewController;
using Nolvane::CustomizeViewController;
using Nolvane::DisplayViewController;
using Nolvane::DownloadGate;
using NvUsbKit::HidCommand;
using Plinthkit::Bytes;

namespace Names = Nolvane::CustomizeNotificationNames;

constexpr int tcrNiTag = 10001;

// Every value the device keeps, by name, so that a difference names the fields it is in.
std::map<std::string, int> fieldsOf(const StoredParameters& stored) {
    std::map<std::string, int> fields;
    const char* materials[] = {"ss", "ni", "ti", "m1", "m2"};
    for (std::size_t i = 0; i < 5; ++i) {
        fields[std::string("tcr.") + materials[i]] = stored.tcr[i];
        fields[std::string("power.") + materials[i]] = stored.power[i];
    }
    fields["lcdLight"] = stored.lcdLight;
    for (std::size_t i = 0; i < 10; ++i) {
        fields["powerLine." + std::to_string(i)] = stored.powerLine[i];
        fields["voltageLine." + std::to_string(i)] = stored.voltageLine[i];
    }
    for (std::size_t line = 0; line < 3; ++line) {
        for (std::size_t i = 0; i < 11; ++i) {
            fields["temperatureLine" + std::to_string(line) + "." + std::to_string(i)] =
                stored.temperatureLines[line][i];
        }
    }
    return fields;
}

std::vector<std::string> changedFields(const StoredParameters& before, const StoredParameters& after) {
    std::vector<std::string> changed;
    const auto old = fieldsOf(before);
    for (const auto& [name, value] : fieldsOf(after)) {
        if (old.at(name) != value) {
            changed.push_back(name);
        }
    }
    return changed;
}

std::size_t countOf(const std::vector<HidCommand>& commands, HidCommand command) {
    return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
}

std::size_t countOfMain(const std::vector<HidCommand>& commands, std::uint8_t mainCmd) {
    return static_cast<std::size_t>(
        std::count_if(commands.begin(), commands.end(), [&](HidCommand c) { return c.mainCmd == mainCmd; }));
}

// What the event loop does after a click: a click sent from the test itself is outside it.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool isDark(const QImage& image, int x, int y) {
    return image.pixelColor(x, y) == QColor(Qt::black);
}

// Records every alert, and whether the page was still covered when it came.
class PageAlerts : public NolvaneTest::AlertRecorder {
public:
    void present(QWidget* window, Plinthkit::Alert alert) override {
        coveredAtAlert.push_back(covered && covered());
        AlertRecorder::present(window, std::move(alert));
    }
    std::pair<QString, QString> lastShown() const { return {last().title, last().message}; }

    std::function<bool()> covered;
    std::vector<bool> coveredAtAlert;
};

const std::pair<QString, QString> noDevice{"Warning", "No device connected"};
const std::pair<QString, QString> readFailed{"Warning", "Read failed"};
const std::pair<QString, QString> writeFailed{"Warning", "Sorry, Write failed!"};

class CustomizeTest : public AppTestBed {
protected:
    void SetUp() override {
        AppTestBed::SetUp();
        window.resize(900, 640);
        window.show();
        alerts.covered = [this] {
            return page != nullptr &&
                   (tabs()->progressController() != nullptr ||
                    (tabs()->loadingView() != nullptr && tabs()->loadingView()->isVisible()));
        };
    }
    void TearDown() override {
        delete window.takeCentralWidget();
        page = nullptr;
        NvKit::StDfuDeviceManager::defaultManager().waitForListings();
        NvKit::NvDeviceList::removeUnconecteDfuDevice({});
        AppTestBed::TearDown();
    }

    static void setSwitches(bool display, bool customize) {
        auto config = shippedConfig();
        config.display = display;
        config.customize = customize;
        Nolvane::AppConfigUtils::overrideConfig(config);
    }

    // The page as the menu makes it from its scene, in place of the one before.
    void freshPage() {
        delete window.takeCentralWidget();
        page = NvKit::Storyboard::named(Nolvane::AppIdentifiers::contentStoryboard)
                   .instantiate<CustomizeViewController>(Nolvane::AppIdentifiers::customizeViewController);
        ASSERT_NE(page, nullptr);
        window.setCentralWidget(page);
        QObject::connect(tabs(), &CustomizeTabViewController::tabSelected,
                         [this](int index) { selections.push_back(index); });
    }

    CustomizeTabViewController* tabs() const { return page->tabViewController(); }
    DisplayViewController* displayTab() const {
        return qobject_cast<DisplayViewController*>(tabs()->tabItem(CustomizeTab::display));
    }
    NvKit::ParametersSetViewController* parametersTab() const {
        return qobject_cast<NvKit::ParametersSetViewController*>(tabs()->tabItem(CustomizeTab::parameters));
    }

    // Until the read or write that runs, and any read after it, has ended.
    void untilIdle() {
        settle();
        ASSERT_TRUE(eventually([&] { return !tabs()->isBusy(); }));
        settle();
    }

    CustomizableDevice plugCustomizable(const Bytes& functions = customizable) {
        CustomizableDevice device = CustomizableDevice::make(functions);
        plug(device.emulator);
        return device;
    }

    // A DFU-mode device of model 54 ("Lumen 60", 128 x 32) as the stand-in lists it, its memory as given.
    void plugDfu(const std::map<std::uint32_t, QByteArray>& memory) {
        DfuStandIn::Device device;
        for (const auto& [address, bytes] : memory) {
            device.memory.write(address, bytes);
        }
        dfu.addDevice(device);
        NvKit::StDfuDeviceManager::defaultManager().dfuDeviceConnected(
            {QStringLiteral("UsbDeviceConnected"),
             {{"path", "20-2"}, {"venderId", 0x0483}, {"productId", 0xDF11}}});
        NvKit::StDfuDeviceManager::defaultManager().waitForListings();
    }

    void clickSegment(int segment) { page->menuSegmentControl()->segmentButton(segment)->click(); }

    // Types into the parameter tab's field as a user does: the tab shown, the old text selected.
    void type(int tag, const QString& text) {
        clickSegment(1);
        QLineEdit* field = parametersTab()->field(tag);
        ASSERT_TRUE(field->isVisible());
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // Write, then until the page has ended it; the sheet as it was while the write ran.
    struct WriteSeen {
        bool sheetModal = false;
        bool percentShown = true;
        double finalProgress = 0;
    };
    WriteSeen write() {
        WriteSeen seen;
        SheetWatch watch(tabs(), seen);
        page->writeButton()->click();
        untilIdle();
        EXPECT_TRUE(watch.made) << "a sheet was made";
        EXPECT_EQ(tabs()->progressController(), nullptr);
        EXPECT_TRUE(eventually([&] { return watch.sheet.isNull(); }));
        return seen;
    }

    // Catches the progress sheet as the tabs make it, and what it shows when it opens and closes.
    struct SheetWatch : QObject {
        SheetWatch(QWidget* tabs, WriteSeen& seen)
            : seen(seen) {
            tabs->installEventFilter(this);
        }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::ChildAdded) {
                auto* made =
                    qobject_cast<NvKit::ProgressViewController*>(static_cast<QChildEvent*>(event)->child());
                if (made != nullptr) {
                    sheet = made;
                    this->made = true;
                    made->installEventFilter(this);
                    QObject::connect(made, &QDialog::accepted, this,
                                     [this, made] { seen.finalProgress = made->progress(); });
                }
            } else if (event->type() == QEvent::Show && watched == sheet) {
                seen.sheetModal = sheet->windowModality() == Qt::WindowModal;
                seen.percentShown = sheet->showProgress();
            }
            return false;
        }
        WriteSeen& seen;
        QPointer<NvKit::ProgressViewController> sheet;
        bool made = false;
    };

    DfuTest::DfuTestBed dfu;
    const Plinthkit::Override<NvKit::StDfuDeviceManagerSettings> quickListings =
        NvKit::StDfuDeviceManager::settings().overrideWith({5, 5ms});
    PageAlerts alerts;
    QMainWindow window;
    CustomizeViewController* page = nullptr;
    std::vector<int> selections;
};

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
    const auto [byte, bit] = CustomizableDevice::bitOf(slot, x, y);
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
