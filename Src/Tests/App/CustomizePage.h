#pragma once

// What the customisation page's tests share: the page made from its scene in a shown window, emulated
// devices (HID on the in-process bus, DFU through the dfu-util stand-in), and watchers of the busy overlay,
// the progress sheet and the alerts.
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
#include <condition_variable>
#include <map>
#include <mutex>

namespace AppTest {

using Emulator::countOf;
using Emulator::Fault;
using Emulator::StoredParameters;
using Emulator::textBytes;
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
inline std::map<std::string, int> fieldsOf(const StoredParameters& stored) {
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

inline std::vector<std::string> changedFields(const StoredParameters& before, const StoredParameters& after) {
    std::vector<std::string> changed;
    const auto old = fieldsOf(before);
    for (const auto& [name, value] : fieldsOf(after)) {
        if (old.at(name) != value) {
            changed.push_back(name);
        }
    }
    return changed;
}

inline std::size_t countOfMain(const std::vector<HidCommand>& commands, std::uint8_t mainCmd) {
    return static_cast<std::size_t>(
        std::count_if(commands.begin(), commands.end(), [&](HidCommand c) { return c.mainCmd == mainCmd; }));
}

// What the event loop does after a click: a click sent from the test itself is outside it.
inline void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline bool isDark(const QImage& image, int x, int y) {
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

// Holds the device's answer to one request until released, so that the read or write that sent it is still
// running while the test acts. The emulator's bus waits with it: touch no device meanwhile.
class HeldRequest {
public:
    HeldRequest(Emulator::DeviceEmulator& device, HidCommand command, Bytes replyPayload)
        : gate(std::make_shared<Gate>()) {
        device.setHandler(
            command, [gate = gate, replyPayload](const NvUsbKit::HidPack& request, Emulator::DeviceState&) {
                std::unique_lock lock(gate->mutex);
                gate->reached = true;
                gate->changed.notify_all();
                gate->changed.wait(lock, [&] { return gate->released; });
                return std::vector<NvUsbKit::HidPack>{NvUsbKit::HidPack(request.command(), replyPayload)};
            });
    }
    ~HeldRequest() { release(); }
    HeldRequest(const HeldRequest&) = delete;
    HeldRequest& operator=(const HeldRequest&) = delete;

    bool waitUntilReached() {
        std::unique_lock lock(gate->mutex);
        return gate->changed.wait_for(lock, TestSupport::patient(30s), [&] { return gate->reached; });
    }
    void release() {
        std::lock_guard lock(gate->mutex);
        gate->released = true;
        gate->changed.notify_all();
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool reached = false;
        bool released = false;
    };
    std::shared_ptr<Gate> gate;
};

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

    // As a window manager does on a click into the window, and when a sheet over it closes.
    void makeWindowActive() {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void clickSegment(int segment) {
        Nolvane::SegmentedControl* bar = page->menuSegmentControl();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(segment).center());
    }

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

} // namespace AppTest
