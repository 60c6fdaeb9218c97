// The firmware update page as a user drives it: a file chosen through the file panel, Download pressed,
// with emulated HID devices and the dfu-util stand-in behind the real registry. Each path is checked on
// the device's side afterwards.
#include "App/Common/Model/DownloadGate.h"
#include "App/Common/View/KeyValueInfoCellView.h"
#include "App/RomUpdate/Controller/RomUpdateViewController.h"
#include "AppTestBed.h"
#include "FailingDevice.h"
#include "FirmwareFiles.h"
#include "NvKit/Source/Controller/ProgressViewController.h"
#include "NvKit/Source/Manager/StDfuDeviceManager.h"
#include "NvKit/Source/Model/Device/NvDfuDevice.h"
#include "NvKit/Source/Utils/UsbUtils/StHidDownload.h"
#include "NvKit/Source/View/NvLabelToolButton.h"
#include "NvKit/Tests/Dfu/DfuTestBed.h"
#include "Support/FifoAndLinks.h"
#include "Support/FileSizeLimit.h"
#include "Window/AlertRecorder.h"
#include "Window/FilePanelResponder.h"

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <csignal>
#include <gmock/gmock.h>
#include <sstream>

namespace AppTest {
namespace {

namespace fs = std::filesystem;
using Emulator::Fault;
using Emulator::Mode;
using Firmware::bytesOf;
using Firmware::FlashedDevice;
using Firmware::Image;
using Firmware::pattern;
using Nolvane::DownloadGate;
using Nolvane::RomUpdateViewController;
using NolvaneTest::FileSizeLimit;
using NvKit::NotificationNames::deviceDownloadFinishNotificationName;
using Plinthkit::AlertStyle;
using Plinthkit::Bytes;

// Drives the firmware update page end to end. Each test plugs an emulated HID device, a DfuSe
// device through the DfuTestBed, or a FailingDevice into the device list; chooses a file through
// the recorded file panel; clicks Download; and waits until PageAlerts has recorded the page's
// closing alert. RomUpdateTest installs a fresh RomUpdateViewController as the window's central
// widget and counts download-finish notifications. It also drains the log in SetUp, so pageLog
// sees only what each test caused. Afterwards the tests read flash contents, bootloader mode,
// dfu-util runs and the DownloadGate's queued readers, and Said compares alerts by title, message
// and style.
struct Said {
    QString title;
    QString message;
    AlertStyle style;
    friend bool operator==(const Said&, const Said&) = default;
    // Lets gtest print a Said when an EXPECT_EQ on alerts fails, with the style shown as its
    // integer value.
    friend std::ostream& operator<<(std::ostream& out, const Said& said) {
        return out << said.title.toStdString() << " / " << said.message.toStdString() << " / "
                   << static_cast<int>(said.style);
    }
};

// Said compares with ==, so these texts must match the page's wording character for character.
const Said fileError{"Warning", "File error", AlertStyle::warning};
const Said success{"Success", "Download was success!", AlertStyle::informational};
const Said failed{"Warning", "Sorry, download was failed!", AlertStyle::warning};

using Facts = std::vector<std::pair<QString, QString>>;

// Gives the three table rows in display order; shownFacts reads rows top to bottom, so expected
// Facts must keep product, model, version in that order.
Facts facts(const QString& product, const QString& model, const QString& version) {
    return {{"Suitable For Product:", product}, {"Suitable For Model:", model}, {"FW Version:", version}};
}

// What the table shows before any file is chosen, and again after a refused file clears the
// choice.
const Facts noFacts = facts("Unknow", "Unknow", "Unknow");

// Records every alert, and whether the progress sheet was still up when it came.
class PageAlerts : public NolvaneTest::AlertRecorder {
public:
    // Samples sheetUp before passing the alert on, so the recorded flag tells whether the progress
    // sheet still existed when the alert arrived; with sheetUp unset the flag is false.
    void present(QWidget* window, Plinthkit::Alert alert) override {
        sheetUpAtAlert.push_back(sheetUp && sheetUp());
        AlertRecorder::present(window, std::move(alert));
    }
    Said lastShown() const { return {last().title, last().message, last().style}; }

    // Set in SetUp to ask whether the page still holds a progress controller.
    std::function<bool()> sheetUp;
    // One entry per presented alert, in order; tests that loop over cases clear it before each
    // case.
    std::vector<bool> sheetUpAtAlert;
};

class RomUpdateTest : public AppTestBed {
protected:
    // The resources are written before the page is made, and the window is shown so that the
    // progress sheet, a child of the page, can report itself visible.
    void SetUp() override {
        AppTestBed::SetUp();
        Firmware::writeResources(resources());
        window.resize(800, 500);
        window.show();
        freshPage();
        // Reads page when called, not when set, so it follows any page a test installs later with
        // freshPage.
        alerts.sheetUp = [this] { return page->progressController() != nullptr; };
        // Delivered on the posting thread; the tests expect the count to rise only when a success
        // alert is answered, never on failure or refusal.
        finishedObserver = Plinthkit::NotificationCenter::defaultCenter().addObserver(
            deviceDownloadFinishNotificationName, Plinthkit::NotificationCenter::Delivery::postingThread,
            [this](const Plinthkit::Notification&) { ++finishedPosts; });
        // Drains log entries made during setup, so a test's first pageLog call returns only its
        // own lines.
        pageLog();
    }
    void TearDown() override {
        // The observer captures this, so it is removed first; then pending DFU listings are
        // awaited before the device list is cleared.
        Plinthkit::NotificationCenter::defaultCenter().removeObserver(finishedObserver);
        NvKit::StDfuDeviceManager::defaultManager().waitForListings();
        NvKit::NvDeviceList::removeUnconecteDfuDevice({});
        AppTestBed::TearDown();
    }

    fs::path resources() const { return DfuTest::fsPath(bed.resources()); }
    // Every written file goes into the fixture's temporary directory, which QTemporaryDir removes
    // when the fixture is destroyed.
    fs::path scratchFile(const std::string& name) const {
        return fs::path(scratch.path().toStdString()) / name;
    }

    // The page as it is made with its menu entry, in place of the one before.
    void freshPage() {
        // setCentralWidget deletes the previous central widget, so the old page pointer must not
        // be used after this.
        page = new RomUpdateViewController;
        window.setCentralWidget(page);
    }

    FlashedDevice plugFlashed() {
        FlashedDevice device = FlashedDevice::make();
        // The request log is cleared after plugging, so a later requests().empty() check sees only
        // what the page sent.
        plug(device.emulator);
        device.emulator->clearRequests();
        return device;
    }

    // A DFU-mode device of model 54 ("Lumen 60") as the stand-in lists it.
    void plugDfu() {
        bed.addDevice(DfuStandIn::Device{});
        // The vendor and product pair 0483:DF11 reappears in the listing's -d argument, and the
        // path 20-2 after -p, in the DfuSe test.
        NvKit::StDfuDeviceManager::defaultManager().dfuDeviceConnected(
            {QStringLiteral("UsbDeviceConnected"),
             {{"path", "20-2"}, {"venderId", 0x0483}, {"productId", 0xDF11}}});
        NvKit::StDfuDeviceManager::defaultManager().waitForListings();
    }

    // The default model list [257] is one the flashed emulator accepts; the refusal test passes
    // [14, 300] to get a package for another model.
    fs::path writePackage(const std::string& name, const std::map<std::string, Bytes>& images,
                          const std::string& modelIds = "[257]") const {
        Firmware::writePackage(scratchFile(name), images, modelIds);
        return scratchFile(name);
    }

    fs::path writeFile(const std::string& name, const Bytes& bytes) const {
        NvKitTest::writeFile(scratchFile(name), bytes);
        return scratchFile(name);
    }

    // Choose, then the file in the panel.
    void choose(const fs::path& file) {
        // Counting panels first lets the ASSERT tell a newly opened panel from an earlier one; an
        // ASSERT failure here returns from choose only, not from the test.
        const std::size_t before = panels.count();
        page->chooseRomButton()->click();
        ASSERT_EQ(panels.count(), before + 1);
        EXPECT_EQ(panels.last().panel.kind, Plinthkit::FilePanel::Kind::open);
        EXPECT_EQ(panels.last().panel.allowedExtensions, QStringList({"vrl", "vrlx"}));
        panels.answer(QString::fromStdString(file.string()));
    }

    // Besides reading the rows, checks that each is a KeyValueInfoCellView 45 high; a row of
    // another cell type fails the test and is left out of the result.
    Facts shownFacts() const {
        Facts shown;
        const Nolvane::TableView* table = page->mainTableView();
        for (int row = 0; row < table->numberOfRows(); ++row) {
            const auto* cell = qobject_cast<Nolvane::KeyValueInfoCellView*>(table->cellView(row));
            EXPECT_NE(cell, nullptr);
            EXPECT_EQ(table->rowView(row)->height(), 45);
            if (cell != nullptr) {
                shown.emplace_back(cell->titleLabel()->text(), cell->valueLabel()->text());
            }
        }
        return shown;
    }

    // Download, then until the page has said how it ended.
    Said download() {
        const std::size_t before = alerts.count();
        page->downloadButton()->click();
        EXPECT_TRUE(eventually([&] { return alerts.count() > before; }));
        return alerts.lastShown();
    }

    // What the page logged since it was last asked.
    static QStringList pageLog() {
        QStringList lines;
        while (auto item = NvKit::LogUtils::logs().take(0)) {
            if (item->message.contains(QStringLiteral("rom to device"))) {
                lines << item->message;
            }
        }
        return lines;
    }

    // The values that the progress hop printed, in order.
    static std::vector<std::string> printedProgress(const std::string& printed) {
        std::vector<std::string> values;
        std::istringstream lines(printed);
        const std::string prefix = "Download progress: ";
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(prefix, 0) == 0) {
                values.push_back(line.substr(prefix.size()));
            }
        }
        return values;
    }

    DfuTest::DfuTestBed bed;
    QTemporaryDir scratch;
    // Both overrides live as members, so they hold for the whole test and shorten the HID
    // download's and the DFU manager's waits to milliseconds.
    const Plinthkit::Override<NvKit::StHidDownloadSettings> quickErases =
        NvKit::StHidDownload::settings().overrideWith({11, 1ms});
    const Plinthkit::Override<NvKit::StDfuDeviceManagerSettings> quickListings =
        NvKit::StDfuDeviceManager::settings().overrideWith({5, 5ms});
    PageAlerts alerts;
    NolvaneTest::FilePanelResponder panels;
    QMainWindow window;
    // Non-owning: the window owns the page and deletes it, so a test that removes the page itself
    // must clear this.
    RomUpdateViewController* page = nullptr;
    Plinthkit::NotificationCenter::ObserverId finishedObserver = 0;
    // Incremented by the observer registered in SetUp.
    int finishedPosts = 0;
};

// Stands for a page that reads the device: it asks the download gate.
struct Reader : QObject {
    // Each call queues a callback with the gate; the tests expect all asks made during one
    // download to end in a single read.
    void ask() {
        Nolvane::DownloadGate::whenIdle(this, [this] { ++reads; });
    }
    int reads = 0;
};

TEST_F(RomUpdateTest, AHidDeviceTakesASignedPackageWithAnExternalFlashImageAndRunsTheNewFirmware) {
    const FlashedDevice device = plugFlashed();
    const Image image(10);
    const Bytes external = pattern(105, 9);
    // The image under key "2" ends up in internal flash and the one under "4" in external flash,
    // as the checks at the end show.
    const fs::path file = writePackage("update.vrlx", {{"2", image.file()}, {"4", external}});
    EXPECT_EQ(shownFacts(), noFacts);

    choose(file);
    EXPECT_EQ(shownFacts(), facts("Nolvane Test", "NV-Model", "2.0.1"));
    EXPECT_EQ(page->romLoactionLabel()->text().toStdString(), file.string());
    EXPECT_EQ(alerts.count(), 0u);

    // Capture starts before the click, so every progress line the download prints lands in
    // printed.
    testing::internal::CaptureStdout();
    page->downloadButton()->click();
    // Held in a QPointer because the page deletes the sheet later; the pointer turning null is how
    // the test sees that happen.
    QPointer<NvKit::ProgressViewController> sheet = page->progressController();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->isModal());
    EXPECT_TRUE(DownloadGate::isDownloading());
    // Each move of the bar, with the state text it found.
    std::vector<std::pair<int, QString>> bar;
    // The lambda reads the state label at each change, so each pair records the text shown as the
    // bar reached that value.
    QObject::connect(sheet->progressBar(), &QProgressBar::valueChanged,
                     [&](int value) { bar.emplace_back(value, sheet->stateLabel()->text()); });
    Reader reader;
    // Two asks while the gate is closed; the test later expects them to run as one read.
    reader.ask();
    reader.ask();
    ASSERT_TRUE(eventually([&] { return alerts.count() == 1; }));
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(alerts.lastShown(), success);
    // On success the sheet is still up when the alert comes; the failure tests expect the
    // opposite.
    EXPECT_EQ(alerts.sheetUpAtAlert, std::vector<bool>{true}) << "the sheet goes after the success alert";
    EXPECT_EQ(page->progressController(), nullptr);
    ASSERT_TRUE(eventually([&] { return sheet.isNull(); }));
    EXPECT_EQ(pageLog(), QStringList({"Start download rom to device...", "Download rom to device success"}));

    // The firmware's progress, each value printed; then the external flash's, after the state text
    // changed, printed no more.
    const std::vector<std::string> firmwareValues = {"0.0",  "10.0", "20.0", "30.0", "40.0", "50.0",
                                                     "60.0", "70.0", "80.0", "90.0", "100.0"};
    EXPECT_EQ(printedProgress(printed), firmwareValues);
    // The bar starts at 0, so the firmware's first value does not move it.
    std::vector<int> values;
    for (const auto& [value, state] : bar) {
        values.push_back(value);
    }
    EXPECT_EQ(values, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 33, 66, 100}));
    // The firmware's ten moves (its 0.0 leaves the bar where it is), then the external phase
    // resets to 0 and climbs 33, 66, 100: fourteen changes, so bar[9] is the firmware's 100 and
    // bar[10] the reset.
    ASSERT_EQ(bar.size(), 14u);
    // The reset to 0 already finds the check text, and the external phase's first move finds
    // "Processing..." again.
    EXPECT_EQ(bar[9].second, "Processing...");
    EXPECT_EQ(bar[10].second, "Checking if write flash is required...");
    EXPECT_EQ(bar[11].second, "Processing...");

    // The gate opened when the download ended; the reads asked meanwhile ran as one.
    EXPECT_FALSE(DownloadGate::isDownloading());
    // The gate is already open, but the queued read runs only once pending events are processed.
    settle();
    EXPECT_EQ(reader.reads, 1);

    // The device runs the new image, with the external-flash image behind its digest.
    EXPECT_EQ(device.internal(image.bytes.size()), image.bytes);
    EXPECT_TRUE(device.runsNewFirmware());
    // The first 16 bytes of external flash hold the MD5 of the image, and the image follows at
    // ExFlashHeader::size.
    const auto digest = NvKit::CryptoUtils::md5(external);
    EXPECT_EQ(device.external(0, 16), Bytes(digest.begin(), digest.end()));
    EXPECT_EQ(device.external(NvKit::StHidDownload::ExFlashHeader::size, external.size()), external);
    EXPECT_EQ(device.flash->counters().refused, 0);
    EXPECT_EQ(NvKit::NvDeviceList::currentDevice()->modelName(), "EMU-1 v2");

    // Only closing the success alert tells the other pages.
    settle();
    // The success alert is still unanswered, so no finish notification may have been posted yet.
    EXPECT_EQ(finishedPosts, 0);
    alerts.answer();
    EXPECT_EQ(finishedPosts, 1);
    // The file stays chosen.
    EXPECT_EQ(shownFacts(), facts("Nolvane Test", "NV-Model", "2.0.1"));
    EXPECT_TRUE(page->romModel());
}

TEST_F(RomUpdateTest, ADfuDeviceTakesADfuSeFileAndThePackagesDfuSeImageWithoutAnExternalFlashStep) {
    plugDfu();
    auto paced = bed.state();
    paced.stepDelayMs = 1;
    bed.setState(paced);
    const auto current = NvKit::NvDeviceList::currentDevice();
    // The DfuSe path needs the current device to be an NvDfuDevice; a plain HID device would take
    // the other download route.
    ASSERT_TRUE(std::dynamic_pointer_cast<NvKit::NvDfuDevice>(current));

    const QByteArray plainImage(20000, char(0x3C));
    const QByteArray packagedImage = QByteArray("the packaged image's own bytes").repeated(300);
    struct Case {
        const char* name;
        fs::path file;
        Facts shown;
        std::uint32_t address;
        QByteArray image;
    };
    // The bare DfuSe file shows facts taken from the file itself; the package puts its DfuSe image
    // under key "1" for model 54, and its external image under "4" must cause no extra run.
    const std::vector<Case> cases = {
        {"a DfuSe file", writeFile("plain.vrl", bytesOf(DfuTest::dfuseFile(0x08000000, plainImage))),
         facts("Lumen 60", "Lumen", "1.0.3"), 0x08000000, plainImage},
        {"a package with a DfuSe and an external-flash image",
         writePackage("both.vrlx",
                      {{"1", bytesOf(DfuTest::dfuseFile(0x08010000, packagedImage))}, {"4", pattern(200, 3)}},
                      "[54]"),
         facts("Nolvane Test", "NV-Model", "2.0.1"), 0x08010000, packagedImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choose(c.file);
        EXPECT_EQ(shownFacts(), c.shown);
        // Counted per case, so the run checks below cover only this case's listing and flash, not
        // the first case's.
        const int runsBefore = static_cast<int>(bed.state().runs.size());
        testing::internal::CaptureStdout();
        EXPECT_EQ(download(), success);
        // dfu-util's percentages as they came (a read that finds several takes the first of them).
        const auto values = printedProgress(testing::internal::GetCapturedStdout());
        EXPECT_FALSE(values.empty());
        for (const auto& value : values) {
            EXPECT_TRUE(std::stod(value) >= 0 && std::stod(value) <= 100) << value;
        }
        EXPECT_EQ(pageLog(),
                  QStringList({"Start download rom to device...", "Download rom to device success"}));
        // The listing that shows the device's alt settings, one flash, nothing after it.
        const auto state = bed.state();
        // One listing plus one flash per download, which is how the test sees that the
        // external-flash image causes no step of its own.
        ASSERT_EQ(state.runs.size(), static_cast<std::size_t>(runsBefore + 2));
        // -l lists the device's alt settings and -d picks it by the vendor and product that
        // plugDfu connected.
        EXPECT_EQ(state.runs[runsBefore].arguments, QStringList({"-l", "-d", "0483:df11"}));
        // -p picks the device by the path plugDfu gave it, and -D downloads a file to it.
        EXPECT_EQ(state.runs.back().arguments.mid(0, 3), QStringList({"-p", "20-2", "-D"}));
        EXPECT_EQ(state.devices[0].memory.read(c.address, static_cast<std::uint32_t>(c.image.size())),
                  c.image);
        EXPECT_FALSE(bed.overlapped());
        // Each answered success alert posts one notification, hence two after both cases.
        alerts.answer();
    }
    EXPECT_EQ(finishedPosts, 2);
}

TEST_F(RomUpdateTest, ADownloadThatCannotStartSaysWhyAndLeavesTheDeviceAlone) {
    const Said noFile{"Warning", "Vrl file not exist", AlertStyle::warning};
    const Said noDevice{"Warning", "No device connected", AlertStyle::warning};
    const Said notMatching{"Error", "Rom file and device not match", AlertStyle::critical};
    const Bytes image = Image(2).file();
    struct Case {
        const char* name;
        bool device;
        std::optional<fs::path> file;
        Said expected;
    };
    const std::vector<Case> cases = {
        {"no file", true, std::nullopt, noFile},
        {"no device", false, writePackage("fits.vrlx", {{"2", image}}), noDevice},
        {"a package for another model", true, writePackage("other.vrlx", {{"2", image}}, "[14, 300]"),
         notMatching},
        {"a package for another microcontroller", true, writePackage("ht.vrlx", {{"3", image}}), notMatching},
        {"a DfuSe file of the device's model", true,
         writeFile("hid.vrl", bytesOf(DfuTest::dfuseFile(0x08000000, "x", 257 << 6))), notMatching},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty registry and a new page, so no device or chosen file
        // carries over from the previous case.
        emptyRegistry();
        freshPage();
        std::optional<FlashedDevice> device;
        if (c.device) {
            device = plugFlashed();
        }
        if (c.file) {
            choose(*c.file);
        }
        const std::size_t before = alerts.count();
        page->downloadButton()->click();
        // No eventually here: a refusal is expected to be alerted by the time the click returns,
        // with no sheet opened, the gate closed and nothing logged.
        ASSERT_EQ(alerts.count(), before + 1);
        EXPECT_EQ(alerts.lastShown(), c.expected);
        EXPECT_EQ(page->progressController(), nullptr);
        EXPECT_FALSE(DownloadGate::isDownloading());
        EXPECT_TRUE(pageLog().isEmpty());
        if (device) {
            // The emulator received no request at all, not even an identifying one, since its log
            // was cleared when it was plugged.
            EXPECT_TRUE(device->emulator->requests().empty());
            // Unplugged before the next case empties the registry and may plug a new device.
            unplug(device->emulator);
        }
        alerts.answer();
    }
    EXPECT_EQ(finishedPosts, 0);
}

TEST_F(RomUpdateTest, AFileThatDoesNotOpenSaysFileErrorAndOnlyAFileStillWholeStaysChosen) {
    const FlashedDevice device = plugFlashed();
    const Image image(4);
    const fs::path good = writePackage("good.vrlx", {{"2", image.file()}});
    const Facts goodFacts = facts("Nolvane Test", "NV-Model", "2.0.1");
    NvKitTest::SignedPackage tampered;
    tampered.modelIds = "[257]";
    // Appends a space to the signed info after signing; the debug line reports this package as
    // error 3.
    tampered.tamper = [](std::string& info, std::map<std::string, Bytes>&) { info += ' '; };
    tampered.write(scratchFile("tampered.vrlx"));
    const Bytes big = Image(400).file();
    // A FIFO would hold the page until something wrote into it; /dev/zero never ends.
    const NolvaneTest::WatchedFifo fifo(scratchFile("fifo.vrlx"));
    ASSERT_TRUE(fifo.isMade());
    ASSERT_TRUE(NolvaneTest::makeLink("/dev/zero", scratchFile("zero.vrl")));

    struct Case {
        const char* name;
        std::function<void()> open;
        bool keepsChosen;
        std::string printed; // the cause, as the debug line gives it
    };
    // Unreadable files leave the earlier choice in place; the package for no model and the
    // disk-limit case clear it, and Download then says no file exists.
    const std::vector<Case> cases = {
        {"no firmware file at all",
         [&] { choose(writeFile("notes.vrl", NvKitTest::bytesOf("just some notes"))); }, true,
         "Open rom file failed: NvKit.VrlFileReadError error 0"},
        {"a package changed after signing", [&] { choose(scratchFile("tampered.vrlx")); }, true,
         "Open rom file failed: NvKit.VrlxFileReadError error 3"},
        {"a FIFO", [&] { choose(fifo.path()); }, true, "Open rom file failed: "},
        {"a link to /dev/zero", [&] { choose(scratchFile("zero.vrl")); }, true, "Open rom file failed: "},
        {"a package for no model",
         [&] {
             choose(writePackage("none.vrlx", {{"2", image.file()}}, "[]"));
         },
         false, ""},
        {"a package that fills the disk after emptying \"rom\"",
         [&] {
             const fs::path file = writePackage("big.vrlx", {{"2", big}});
             // The limit is held only while choose runs and is lifted when the lambda returns; the
             // debug line then reports error 4.
             const FileSizeLimit full(4096);
             choose(file);
         },
         false, "Open rom file failed: NvKit.VrlxFileReadError error 4: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case re-chooses the good package first, so chosen is a fresh choice rather than a
        // leftover from the previous case.
        choose(good);
        ASSERT_EQ(shownFacts(), goodFacts);
        const auto chosen = page->romModel();
        const std::size_t before = alerts.count();
        testing::internal::CaptureStdout();
        c.open();
        const std::string printed = testing::internal::GetCapturedStdout();
        // An empty printed means the refusal prints no failure line at all, as for the package
        // that names no model.
        if (c.printed.empty()) {
            EXPECT_THAT(printed, testing::Not(testing::HasSubstr("Open rom file failed")));
        } else {
            EXPECT_THAT(printed, testing::HasSubstr(c.printed));
        }
        ASSERT_EQ(alerts.count(), before + 1);
        EXPECT_EQ(alerts.lastShown(), fileError);
        alerts.answer();
        if (c.keepsChosen) {
            EXPECT_EQ(page->romModel(), chosen);
            EXPECT_EQ(shownFacts(), goodFacts);
            EXPECT_EQ(page->romLoactionLabel()->text().toStdString(), good.string());
        } else {
            EXPECT_EQ(page->romModel(), nullptr);
            EXPECT_EQ(shownFacts(), noFacts);
            EXPECT_TRUE(page->romLoactionLabel()->text().isEmpty());
            // With the choice cleared, Download refuses at once with the no-file alert, which also
            // needs answering.
            EXPECT_EQ(download(), (Said{"Warning", "Vrl file not exist", AlertStyle::warning}));
            alerts.answer();
        }
    }
    EXPECT_FALSE(fifo.wasOpened());
    // The file kept after a refusal is still whole: it writes.
    choose(good);
    // After the tampered file is refused, the good file kept from before must still download
    // whole.
    choose(scratchFile("tampered.vrlx"));
    alerts.answer();
    EXPECT_EQ(download(), success);
    EXPECT_EQ(device.internal(image.bytes.size()), image.bytes);
    EXPECT_TRUE(device.runsNewFirmware());
    alerts.answer();

    // A cancelled panel changes nothing; a file that names no product or model shows dashes.
    page->chooseRomButton()->click();
    // Cancelling the panel leaves the chosen file and its facts as they were.
    panels.cancel();
    EXPECT_EQ(shownFacts(), goodFacts);
    // A DfuSe file built with no product or model shows dashes for both.
    choose(writeFile("unnamed.vrl", NvKitTest::DfuSeFileBuilder{}.build()));
    EXPECT_EQ(shownFacts(), facts("--", "--", "5"));
}

TEST_F(RomUpdateTest, ADownloadThatFailsAtARecordLeavesTheDeviceInItsBootloaderWhereThePageWritesItAgain) {
    const FlashedDevice device = plugFlashed();
    // Injects a negative acknowledgement; the captured debug line names it StHidDownloadError
    // error 0.
    device.emulator->addFault({Fault::negativeAck, 0x03, 0x00, 4});
    const Image image(10);
    choose(writePackage("update.vrlx", {{"2", image.file()}}));
    // Kept so the test can show later that the list still holds this same device object, not a new
    // one.
    const auto listed = NvKit::NvDeviceList::currentDevice();

    Reader reader;
    testing::internal::CaptureStdout();
    page->downloadButton()->click();
    // Asked after the click, while the download runs, so the read has to wait for it to end.
    reader.ask();
    ASSERT_TRUE(eventually([&] { return alerts.count() == 1; }));
    // The cause, as the device layer gave it: the record that was not acknowledged.
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::HasSubstr("Download rom to device failed: NvKit.StHidDownloadError error 0\n"));
    EXPECT_EQ(alerts.lastShown(), failed);
    // On failure the sheet is gone before the alert, unlike on success.
    EXPECT_EQ(alerts.sheetUpAtAlert, std::vector<bool>{false}) << "the sheet goes before the failure alert";
    EXPECT_EQ(page->progressController(), nullptr);
    EXPECT_EQ(pageLog(), QStringList({"Start download rom to device...", "Download rom to device failed"}));
    settle();
    EXPECT_EQ(reader.reads, 1) << "the read waited for the failed download";
    alerts.answer();
    EXPECT_EQ(finishedPosts, 0);

    // Still listed, the same device, now in its bootloader; the file still fits it.
    EXPECT_EQ(NvKit::NvDeviceList::devices(), std::vector<NvKit::NvIDevicePtr>{listed});
    const auto hid = std::dynamic_pointer_cast<NvKit::NvStHidDevice>(listed);
    ASSERT_TRUE(hid);
    EXPECT_EQ(hid->state(), NvKit::NvDeviceState::bootloader);
    EXPECT_EQ(device.emulator->snapshot().identity.mode, Mode::bootloader);
    // The failed write left no valid application, so the device stays in its bootloader, where the
    // file still matches.
    EXPECT_FALSE(device.flash->applicationValid());
    EXPECT_TRUE(page->romModel()->isMatch(*listed));

    // With the fault cleared, the same file is downloaded again to the device still in its
    // bootloader.
    device.emulator->clearFaults();
    EXPECT_EQ(download(), success);
    EXPECT_EQ(device.internal(image.bytes.size()), image.bytes);
    EXPECT_TRUE(device.runsNewFirmware());
    alerts.answer();
    EXPECT_EQ(finishedPosts, 1);
}

TEST_F(RomUpdateTest, ADownloadThatFailsWithAnythingElseEndsTheSameWayAndWritesWhatItWas) {
    using Operation = FailingDevice::Operation;
    // Chosen once; every case downloads the same file to a new FailingDevice.
    choose(writeFile("plain.vrl", bytesOf(DfuTest::dfuseFile(0x08000000, QByteArray(64, char(0x3C))))));
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {"memory running out", [] { throw std::bad_alloc(); }, "std::bad_alloc: std::bad_alloc"},
        {"another exception", [] { throw std::runtime_error("the flash went away"); },
         "std::runtime_error: the flash went away"},
        {"something that is no exception", [] { throw 42; }, "unknown: a failure that is no std::exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's FailingDevice is cleared out before the next one is added.
        NvKit::NvDeviceList::removeUnconecteDfuDevice({});
        ASSERT_TRUE(NvKit::NvDeviceList::add(
            std::make_shared<FailingDevice>(std::set<Operation>{Operation::download}, c.fail)));
        // Cleared per case, so each case sees only the flag for its own alert.
        alerts.sheetUpAtAlert.clear();
        const std::size_t before = alerts.count();
        Reader reader;
        // Counts sheets among the page's children, since progressController may already be null
        // once a fast failure ends.
        const auto sheets = [&] { return page->findChildren<NvKit::ProgressViewController*>().size(); };
        const auto sheetsBefore = sheets();
        testing::internal::CaptureStdout();
        page->downloadButton()->click();
        // A device that fails at once may have ended the download before the click returns, its sheet
        // closed again and only waiting to be deleted.
        const bool sheetOpened = sheets() == sheetsBefore + 1;
        reader.ask();
        ASSERT_TRUE(eventually([&] { return alerts.count() == before + 1; }));
        EXPECT_THAT(testing::internal::GetCapturedStdout(),
                    testing::HasSubstr("Download rom to device failed: " + c.printed + "\n"));
        EXPECT_TRUE(sheetOpened);
        EXPECT_EQ(alerts.lastShown(), failed);
        EXPECT_EQ(alerts.sheetUpAtAlert, std::vector<bool>{false}) << "the sheet goes before the alert";
        EXPECT_EQ(page->progressController(), nullptr);
        EXPECT_EQ(pageLog(),
                  QStringList({"Start download rom to device...", "Download rom to device failed"}));
        EXPECT_FALSE(DownloadGate::isDownloading());
        settle();
        EXPECT_EQ(reader.reads, 1) << "the read waited for the download's end";
        alerts.answer();
    }
    EXPECT_EQ(finishedPosts, 0);
}

TEST_F(RomUpdateTest, ADeviceUnpluggedMidDownloadEndsInTheFailureAndIsWrittenWhenItComesBackInItsBootloader) {
    const FlashedDevice device = plugFlashed();
    // Pulled out while the fifth record goes in.
    device.emulator->addFault({Fault::vanish, 0x03, 0x00, 5});
    const Image image(10);
    choose(writePackage("update.vrlx", {{"2", image.file()}}));
    EXPECT_EQ(download(), failed);
    // Unplugged only after the failure alert, and the list is empty once that alert is answered.
    unplug(device.emulator);
    alerts.answer();
    EXPECT_TRUE(NvKit::NvDeviceList::devices().empty());
    EXPECT_EQ(finishedPosts, 0);

    // The page is usable again.
    EXPECT_EQ(page->progressController(), nullptr);
    // The page takes a new Download at once and refuses it, since the device list is empty.
    EXPECT_EQ(download(), (Said{"Warning", "No device connected", AlertStyle::warning}));
    alerts.answer();

    // Plugged back in, it is found in its bootloader: no functions to customise, but the file fits.
    device.emulator->clearFaults();
    // Faults are cleared before replugging, so the emulator comes back in its bootloader and the
    // new download runs clean.
    ASSERT_TRUE(bus.replug(device.emulator));
    connected();
    const auto back = std::dynamic_pointer_cast<NvKit::NvStHidDevice>(NvKit::NvDeviceList::currentDevice());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->state(), NvKit::NvDeviceState::bootloader);
    // A device found in its bootloader reports no functions, yet the chosen file still matches it.
    EXPECT_EQ(back->functionType(), NvKit::NvDeviceFunction::allFalse());
    EXPECT_TRUE(page->romModel()->isMatch(*back));
    EXPECT_EQ(download(), success);
    EXPECT_EQ(device.internal(image.bytes.size()), image.bytes);
    EXPECT_TRUE(device.runsNewFirmware());
}

TEST_F(RomUpdateTest, APageThatGoesMidDownloadLeavesTheDeviceToFinishAndThenOpensTheGate) {
    const FlashedDevice device = plugFlashed();
    const Image image(200);
    choose(writePackage("update.vrlx", {{"2", image.file()}}));
    page->downloadButton()->click();
    // takeCentralWidget hands back the page, which is deleted here while its download runs; page
    // is cleared as it no longer points at a live widget.
    delete window.takeCentralWidget();
    page = nullptr;

    Reader reader;
    reader.ask();
    // The gate stays closed after the page is gone, because the download goes on without it.
    EXPECT_TRUE(DownloadGate::isDownloading());
    ASSERT_TRUE(eventually([&] { return !DownloadGate::isDownloading(); }));
    settle();
    EXPECT_EQ(reader.reads, 1);
    // With the page gone, no alert is presented and no success line is logged, yet the device gets
    // the full image.
    EXPECT_EQ(alerts.count(), 0u);
    EXPECT_TRUE(pageLog().filter("success").isEmpty());
    EXPECT_EQ(device.internal(image.bytes.size()), image.bytes);
    EXPECT_TRUE(device.runsNewFirmware());
}

} // namespace
} // namespace AppTest
