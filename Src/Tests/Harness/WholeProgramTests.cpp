// The whole program as a user runs it: the binary of scripts/run on a virtual display, emulated devices
// plugged into the mock USB bus, every page driven through its widgets and saved as a picture, and each
// picture checked for what a user would see on it.
#include "DrivenProgram.h"
#include "EmulatedDevices.h"
#include "NvKit/Source/Utils/UsbUtils/StHidDownload.h"
#include "Screenshot.h"
#include "VirtualDisplay.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>

// Failures name texts as texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace Harness {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using Rows = std::vector<std::pair<QString, QString>>;

const Sel mainWindow = Sel::cls("QMainWindow");
const Sel header = Sel::name("headerToolBar");
const Sel sideMenu = Sel::name("menuController");
const Sel content = Sel::name("contentController");
const Sel progressSheet = Sel::name("ProgressViewController");
const Sel alert = Sel::cls("QMessageBox");

const QStringList menuWithoutDevice{"Welcome Page", "Device Information", "Rom Update"};
const QStringList menuWithCustomize{"Welcome Page", "Device Information", "Rom Update", "Customize"};

const QString shippedAppResources = QStringLiteral(NOLVANE_APP_RESOURCES);

QJsonObject configurationIn(const QString& folder) {
    QFile file(QDir(folder).filePath("configs.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << folder.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A 128x32 picture as a device keeps it, page-packed from `start` on, in black and white. The HID device's
// stream holds each byte bit-reversed, as the wire carries it (`bitReversed`).
QImage devicePicture(const Bytes& data, std::size_t start, bool bitReversed) {
    QImage picture(128, 32, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const std::size_t byte = start + static_cast<std::size_t>((y / 8) * 128 + x);
            const auto bit = static_cast<std::uint8_t>(bitReversed ? 0x80 >> (y % 8) : 1 << (y % 8));
            const bool dark = byte < data.size() && (data[byte] & bit) != 0;
            picture.setPixel(x, y, dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        }
    }
    return picture;
}

class WholeProgram : public testing::Test {
protected:
    // On a virtual screen of this size, with a window manager that frames the windows or without one; the
    // program's environment may add a scale factor.
    explicit WholeProgram(QSize screenSize = QSize(1280, 800), std::map<QString, QString> environment = {},
                          bool windowManager = false)
        : display(screenSize, windowManager)
        , programEnvironment(std::move(environment)) {}

    void SetUp() override {
        ASSERT_FALSE(display.name().isEmpty()) << "Xvfb or its window manager did not start";
        resources = EmulatedDevices::writeResources(root.filePath("resources"));
        QDir().mkpath(QStringLiteral(NOLVANE_SCREENSHOTS));
    }
    void TearDown() override {
        if (program && program->running()) {
            EXPECT_EQ(program->terminate(), 0);
        }
        if (program) {
            EXPECT_THAT(program->errorLines(), IsEmpty()) << program->standardError().toStdString();
        }
    }

    // The program with the shipped configuration, or with the one in `appResources`.
    DrivenProgram& start(const QString& appResources = {}) {
        configuration = configurationIn(appResources.isEmpty() ? shippedAppResources : appResources);
        program.emplace(DrivenProgram::Setup{display.name(), root.filePath("run"), resources, appResources,
                                             programEnvironment, display.framesWindows()});
        return *program;
    }

    // The program's resource folder with the shipped files and these settings in place of theirs.
    QString appResourcesWith(const QJsonObject& changes) {
        const QDir folder(root.filePath("app-resources"));
        QDir().mkpath(folder.path());
        QFile::link(QDir(shippedAppResources).filePath("help.zip"), folder.filePath("help.zip"));
        QJsonObject changed = configurationIn(shippedAppResources);
        for (auto change = changes.begin(); change != changes.end(); ++change) {
            changed.insert(change.key(), change.value());
        }
        QFile file(folder.filePath("configs.json"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(changed).toJson());
        return folder.path();
    }

    QColor configuredHeaderColour() const {
        return QColor(configuration.value("header_background_color").toString());
    }

    QString file(const QString& name) const { return root.filePath(name); }

    // Saves the window (or the widget) as the named picture; what it shows.
    Screenshot shot(const QString& name, std::optional<Sel> of = std::nullopt) {
        const QString path = QDir(QStringLiteral(NOLVANE_SCREENSHOTS)).filePath(name + ".png");
        const QRect area = program->grab(path, of);
        Screenshot picture(path, area);
        EXPECT_FALSE(picture.isNull()) << path.toStdString();
        return picture;
    }

    // The same once what it shows has come to rest (a chart grows in when its page shows): saved again
    // until two pictures a good many animation frames apart are alike.
    Screenshot settledShot(const QString& name, std::optional<Sel> of = std::nullopt) {
        std::optional<Screenshot> last;
        program->eventually(
            [&] {
                if (last) {
                    QThread::msleep(150);
                }
                Screenshot picture = shot(name, of);
                const bool settled = last && picture.samePixels(*last);
                last = std::move(picture);
                return settled;
            },
            "the window to come to rest");
        return *last;
    }

    // What a user notices first on any page of the main window: nothing cut off or overlapping, the
    // header in its configured colour with the device's name drawn in it, the side menu with its items,
    // and a page that is not left empty.
    void expectMainWindowLooksRight(const Screenshot& picture, const QStringList& menuItems) {
        SCOPED_TRACE(picture.file().toStdString());
        EXPECT_THAT(program->layoutFaults(), IsEmpty());
        const QRect headerArea = program->waitFor(header).rect;
        EXPECT_GT(picture.shareOf(headerArea, configuredHeaderColour()), 0.8);
        EXPECT_GT(picture.ink(program->waitFor(Sel::name("currentDeviceLabel")).rect), 0.02);
        QStringList shownItems;
        for (const Widget& item :
             program->find(Sel::name("titleLabel").in(Sel::name("MainMenuTableCellView")))) {
            shownItems << item.text;
            EXPECT_GT(picture.ink(item.rect), 0.02) << item.text.toStdString();
        }
        EXPECT_EQ(shownItems, menuItems);
        EXPECT_GT(picture.ink(program->waitFor(content).rect), 0.01) << "the page is left empty";
    }

    // The information rows of a page: title and value, each drawn where it stands.
    Rows rows(const Sel& page, const Screenshot& picture) {
        const auto titles =
            program->find(Sel::name("titleLabel").in(Sel::name("KeyValueInfoCellView").in(page)));
        const auto values =
            program->find(Sel::name("valueLabel").in(Sel::name("KeyValueInfoCellView").in(page)));
        EXPECT_EQ(titles.size(), values.size());
        Rows shown;
        for (std::size_t i = 0; i < std::min(titles.size(), values.size()); ++i) {
            shown.emplace_back(titles[i].text, values[i].text);
            EXPECT_TRUE(picture.holds(values[i].rect)) << values[i].text.toStdString();
            EXPECT_GT(picture.ink(values[i].rect), 0.002) << values[i].text.toStdString();
        }
        return shown;
    }

    // Where the Display tab's rows draw their pictures, for the rows inside the table's view.
    std::vector<QRect> rowPictures() {
        const QRect table =
            program->waitFor(Sel::name("mainTableView").in(Sel::name("DisplayViewController"))).rect;
        std::vector<QRect> shown;
        for (const Widget& picture :
             program->find(Sel::name("displayImageView").in(Sel::name("DisplayTableCellView")))) {
            if (table.contains(picture.rect)) {
                shown.push_back(picture.rect);
            }
        }
        return shown;
    }

    // The Display tab's rows in sight, saved as `name`: each shows `picture(row)` pixel for
    // pixel inside its one-pixel frame, every pixel a square of `side` x `side` screen pixels of exactly
    // its colour (not smoothed into its neighbours).
    void expectRowsShowTheirPictures(const QString& name, int side,
                                     const std::function<QImage(int)>& picture) {
        const QString path = QDir(QStringLiteral(NOLVANE_SCREENSHOTS)).filePath(name + ".png");
        const QRect area = program->grab(path);
        const QImage screen = QImage(path).convertToFormat(QImage::Format_RGB32);
        // Rows that the page, scrolled in its host, shows whole.
        const QRect host = program->waitFor(content).rect;
        std::vector<QRect> rows = rowPictures();
        rows.erase(
            std::find_if(rows.begin(), rows.end(), [&](const QRect& row) { return !host.contains(row); }),
            rows.end());
        ASSERT_FALSE(rows.empty());
        for (std::size_t row = 0; row < rows.size(); ++row) {
            const QImage expected = picture(static_cast<int>(row));
            const QPoint origin = (rows[row].topLeft() + QPoint(1, 1) - area.topLeft()) * side;
            for (int y = 0; y < expected.height() * side; ++y) {
                for (int x = 0; x < expected.width() * side; ++x) {
                    const QRgb shown = screen.pixel(origin + QPoint(x, y));
                    if (shown != expected.pixel(x / side, y / side)) {
                        ADD_FAILURE()
                            << "row " << row << ", screen pixel " << x << "," << y << " of its picture is "
                            << QColor(shown).name().toStdString() << " in " << path.toStdString();
                        return; // one pixel says it; the rest would repeat it
                    }
                }
            }
        }
    }

    // The device information page, saved as `picture`, with these rows.
    void expectInformationPage(const QString& picture, const Rows& expected,
                               const QStringList& menu = menuWithCustomize) {
        openPage("Device Information", "DeviceInformationViewController");
        const Screenshot information = shot(picture);
        expectMainWindowLooksRight(information, menu);
        EXPECT_EQ(rows(Sel::name("DeviceInformationViewController"), information), expected);
    }

    void waitForDeviceName(const QString& name) {
        program->eventually([&] { return program->text(Sel::name("currentDeviceLabel")).trimmed() == name; },
                            "the header to name " + name);
    }

    void openPage(const QString& item, const QString& page) {
        program->click(Sel::text(item).in(sideMenu));
        program->waitFor(Sel::name(page));
    }

    // Chooses the file in the firmware page's file panel, as a user types its path there.
    void chooseFirmware(const QString& path) {
        program->click(Sel::name("chooseRomButton"));
        const Sel panel = Sel::cls("QFileDialog");
        expectFitsTheScreen(panel);
        program->type(Sel::name("fileNameEdit").in(panel), path);
        program->key("Return", Sel::name("fileNameEdit").in(panel));
        program->waitUntilGone(panel);
    }

    // The title and message of the alert that is shown.
    QString alertSays() {
        program->waitFor(alert, 120s);
        return program->text(Sel::name("qt_msgbox_label").in(alert)) + ": " +
               program->text(Sel::name("qt_msgbox_informativelabel").in(alert));
    }

    // Starts the download, saves the window with the progress sheet over it when the sheet is under way,
    // the sheet when it is full and the alert that ends it; what the alert said, answered.
    QString download(const QString& picturePrefix) {
        const QDir shots(QStringLiteral(NOLVANE_SCREENSHOTS));
        program->grabProgressAt(shots.filePath(picturePrefix + "-progress.png"), 100);
        program->grabProgressAt(shots.filePath(picturePrefix + "-under-way.png"), 40, true);
        program->click(Sel::name("downloadButton"));
        const QString message = alertSays();
        shot(picturePrefix + "-done", alert);
        EXPECT_THAT(program->layoutFaults(alert), IsEmpty());
        program->click(Sel::text("Ok").in(alert));
        program->waitUntilGone(alert);
        return message;
    }

    // The values of the last progress sheet's bar, and that it was full with its texts at 100.
    void expectProgressToFull(const QString& picturePrefix) {
        const auto bars = program->progressBars();
        ASSERT_FALSE(bars.empty());
        const ProgressBar& bar = bars.back();
        EXPECT_EQ(bar.window, "NvKit::ProgressViewController");
        ASSERT_FALSE(bar.values.empty());
        // Each step of a download (erase and write, internal and external flash) may count from 0 again.
        EXPECT_THAT(bar.values, testing::Each(testing::AllOf(testing::Ge(0), testing::Le(100))));
        EXPECT_EQ(bar.values.back(), 100);
        EXPECT_THAT(bar.textsAtFull, testing::Contains("100%"));
        EXPECT_THAT(bar.faultsAtFull, IsEmpty());
        const QString path =
            QDir(QStringLiteral(NOLVANE_SCREENSHOTS)).filePath(picturePrefix + "-progress.png");
        EXPECT_TRUE(QFile::exists(path)) << "the full progress sheet was not saved";
    }

    // The program with the HID device plugged in, a package chosen on the firmware page and the
    // customisation page read: every page shows its content.
    DrivenProgram& startWithEveryPageFilled() {
        DrivenProgram& p = start();
        devices.plugHid();
        waitForDeviceName("EMU-1");
        EmulatedDevices::writePackage(file("update.vrlx"), 8, 0);
        openPage("Rom Update", "RomUpdateViewController");
        chooseFirmware(file("update.vrlx"));
        openPage("Customize", "CustomizeViewController");
        p.waitUntilGone(Sel::cls("NvKit::NvLoadingProgressView"), 60s);
        p.eventually([&] { return !p.find(Sel::name("DisplayTableCellView")).empty(); }, "the picture rows");
        return p;
    }

    static std::string rectText(const QRect& rect) {
        return QStringLiteral("%1x%2 at (%3, %4)")
            .arg(rect.width())
            .arg(rect.height())
            .arg(rect.x())
            .arg(rect.y())
            .toStdString();
    }

    // The window (default: the main window) lies in the screen's area for windows with its frame and title
    // bar, and so can it at its minimum size.
    void expectFitsTheScreen(std::optional<Sel> window = std::nullopt) {
        const WindowOnScreen placed = program->screen(window);
        SCOPED_TRACE(window ? QJsonDocument(window->json).toJson(QJsonDocument::Compact).toStdString()
                            : std::string("the main window"));
        EXPECT_TRUE(placed.available.contains(placed.frame))
            << "the frame " << rectText(placed.frame) << " does not lie in " << rectText(placed.available);
        EXPECT_LE(placed.minimum.width(), placed.available.width()) << rectText(placed.available);
        EXPECT_LE(placed.minimum.height(), placed.available.height()) << rectText(placed.available);
    }

    void chooseSegment(const QString& label) { program->choose(Sel::name("menuSegmentControl"), label); }

    // Presses Tab until the widget of this name has the focus.
    void tabTo(const QString& name) {
        for (int step = 0; step < 60 && program->focused().value_or(Widget{}).name != name; ++step) {
            program->key("Tab");
        }
        ASSERT_EQ(program->focused().value_or(Widget{}).name, name);
    }

    // Every page of the main window and each window opened from it, as a user goes through them on this
    // screen: each within the screen's area, saved as "<prefix>-<page>" and checked for what a user would
    // notice. The HID device is plugged in and the customisation page has read it. With `atMinimum` the
    // editor sheet and the help window are shrunk to their minimum sizes too (the main window already is).
    void expectEveryPageLooksRight(const QString& prefix, bool atMinimum) {
        SCOPED_TRACE(prefix.toStdString());
        expectFitsTheScreen();
        const std::vector<std::pair<QString, QString>> pages{
            {"Welcome Page", "WelcomeViewController"},
            {"Device Information", "DeviceInformationViewController"},
            {"Rom Update", "RomUpdateViewController"}};
        for (const auto& [item, page] : pages) {
            openPage(item, page);
            expectMainWindowLooksRight(shot(prefix + "-" + page), menuWithCustomize);
        }
        openPage("Customize", "CustomizeViewController");
        const std::vector<std::pair<QString, Sel>> tabs{
            {"Display", Sel::name("DisplayViewController")},
            {"Parameters", Sel::name("ParametersSetViewController")},
            {"Temperature Lines", Sel::cls("NvKit::TemperatureLinesSetViewController")},
            {"Power Lines", Sel::cls("NvKit::PowerLinesSetViewController")},
            {"Voltage Lines", Sel::cls("NvKit::VoltageLineSetViewController")}};
        for (const auto& [label, tab] : tabs) {
            chooseSegment(label);
            program->waitFor(tab);
            expectMainWindowLooksRight(settledShot(prefix + "-customize-" + QString(label).replace(' ', '-')),
                                       menuWithCustomize);
        }

        chooseSegment("Display");
        program->click(Sel::name("editButton").in(Sel::name("DisplayTableCellView")).at(0));
        const Sel editor = Sel::name("DisplaySetViewController");
        program->waitFor(Sel::name("editingImageView").in(editor));
        if (atMinimum) {
            program->resize(editor);
        }
        expectFitsTheScreen(editor);
        shot(prefix + "-picture-editor", editor);
        EXPECT_THAT(program->layoutFaults(editor), IsEmpty());
        // Its font panel, in character mode.
        program->click(Sel::name("charModeCheckBox").in(editor), QPoint(8, 8));
        program->click(Sel::name("fontButton").in(editor));
        const Sel fonts = Sel::cls("QFontDialog");
        program->waitFor(fonts);
        expectFitsTheScreen(fonts);
        program->key("Escape", fonts);
        program->waitUntilGone(fonts);
        program->click(Sel::name("cancelButton").in(editor));
        program->waitUntilGone(editor);

        program->menu("Help", "Nolvane Help");
        const Sel help = Sel::name("HelpViewController");
        program->waitFor(help);
        if (atMinimum) {
            program->resize(help);
        }
        expectFitsTheScreen(help);
        program->eventually(
            [&] { return shot(prefix + "-help", help).ink(program->waitFor(help).rect) > 0.02; },
            "the help page to be drawn");
        EXPECT_THAT(program->layoutFaults(help), IsEmpty());
        program->key("Ctrl+W", help);
        program->waitUntilGone(help);
    }

    QTemporaryDir root;
    VirtualDisplay display;
    std::map<QString, QString> programEnvironment;
    QString resources;
    EmulatedDevices devices;
    std::optional<DrivenProgram> program;
    QJsonObject configuration;
};

TEST_F(WholeProgram, AHidDeviceIsNamedDescribedAndUpdatedFromASignedPackage) {
    DrivenProgram& p = start();
    const Screenshot welcome = shot("welcome");
    expectMainWindowLooksRight(welcome, menuWithoutDevice);
    EXPECT_EQ(p.text(Sel::name("currentDeviceLabel")).trimmed(), "Unknow");
    EXPECT_EQ(p.text(Sel::name("titleLabel").in(Sel::name("WelcomeViewController"))), "Welcome to Nolvane");

    // Nothing plugged in: the rows say so.
    expectInformationPage("device-information-none",
                          {{"Product Model:", "Unknow"}, {"Product Name:", "Unknow"}}, menuWithoutDevice);

    devices.plugHid();
    waitForDeviceName("EMU-1");
    expectInformationPage("device-information",
                          {{"Product Model:", "Emulated vaporiser"}, {"Product Name:", "EMU-1"}});
    // The log under the pages tells of it, and draws it.
    const Sel log = Sel::name("logTextView");
    p.eventually([&] { return p.text(log).contains("Found device: EMU-1"); }, "the log to name the device");
    EXPECT_GT(shot("device-information").ink(p.waitFor(log).rect), 0.002);

    const std::size_t records = 600;
    const std::size_t externalBytes = 4096;
    EmulatedDevices::writePackage(file("update.vrlx"), records, externalBytes);
    openPage("Rom Update", "RomUpdateViewController");
    chooseFirmware(file("update.vrlx"));
    const Screenshot firmware = shot("firmware-package");
    expectMainWindowLooksRight(firmware, menuWithCustomize);
    EXPECT_THAT(rows(Sel::name("RomUpdateViewController"), firmware),
                ElementsAre(Pair("Suitable For Product:", "Nolvane Test"),
                            Pair("Suitable For Model:", "NV-Model"), Pair("FW Version:", "2.0.1")));

    EXPECT_EQ(download("firmware-package"), "Success: Download was success!");
    expectProgressToFull("firmware-package");
    // It went through its bootloader and came back running what was written.
    waitForDeviceName("EMU-1 v2");
    EXPECT_TRUE(devices.hidRunsNewFirmware());
    EXPECT_EQ(devices.hidFirmware(records * 48), EmulatedDevices::firmwareImage(records));
    // The external flash holds the image after the header that describes it.
    EXPECT_EQ(devices.hidExternal(NvKit::StHidDownload::ExFlashHeader::size, externalBytes),
              EmulatedDevices::externalImage(externalBytes));

    p.menu("Help", "Nolvane Help");
    const Sel help = Sel::name("HelpViewController");
    p.waitFor(help);
    // The web view draws its page a moment after it has loaded.
    p.eventually([&] { return shot("help", help).ink(p.waitFor(help).rect) > 0.02; },
                 "the help page to be drawn");
    EXPECT_THAT(p.layoutFaults(help), IsEmpty());

    p.menu("File", "Quit");
    EXPECT_EQ(p.waitForExit(), 0);
}

// The cells of a 128x32 picture that differ between two picture streams, for slot `slot`: (column, row).
std::vector<QPoint> changedCells(const Bytes& before, const Bytes& after, int slot) {
    std::vector<QPoint> cells;
    const std::size_t start = static_cast<std::size_t>(slot) * EmulatedDevices::pictureBytes;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 128; ++x) {
            // Page-packed: a byte holds eight rows of one column, each byte sent bit-reversed.
            const std::size_t byte = start + static_cast<std::size_t>((y / 8) * 128 + x);
            const auto bit = static_cast<std::uint8_t>(0x80 >> (y % 8));
            if (byte < before.size() && byte < after.size() && ((before[byte] ^ after[byte]) & bit) != 0) {
                cells.emplace_back(x, y);
            }
        }
    }
    return cells;
}

TEST_F(WholeProgram, AHidDevicesParametersAndPicturesAreReadChangedAndWritten) {
    DrivenProgram& p = start();
    devices.plugHid();
    waitForDeviceName("EMU-1");
    const Bytes picturesBefore = devices.hidPictures();
    openPage("Customize", "CustomizeViewController");
    const Sel page = Sel::name("CustomizeViewController");
    const Sel segments = Sel::name("menuSegmentControl");
    // The page reads the device when it shows: the pictures, then the parameters.
    p.waitUntilGone(Sel::cls("NvKit::NvLoadingProgressView"), 60s);
    const Sel pictureRows = Sel::name("DisplayTableCellView");
    p.eventually([&] { return !p.find(pictureRows).empty(); }, "the picture rows");

    const Screenshot display = shot("customize-display");
    expectMainWindowLooksRight(display, menuWithCustomize);
    QStringList segmentLabels;
    for (const Widget& segment : p.tabs(segments)) {
        segmentLabels << segment.text;
        EXPECT_GT(display.ink(segment.rect), 0.01) << segment.text.toStdString();
    }
    EXPECT_EQ(segmentLabels,
              QStringList({"Display", "Parameters", "Temperature Lines", "Power Lines", "Voltage Lines"}));
    const auto names = p.find(Sel::name("titleLabel").in(pictureRows));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front().text, "01.Picture 1");
    // Each row in the table's view draws its picture.
    ASSERT_FALSE(rowPictures().empty());
    for (const QRect& picture : rowPictures()) {
        EXPECT_GT(display.ink(picture), 0.2);
    }

    // A parameter changed and written goes into the device's memory, and nothing else changes there.
    p.choose(segments, "Parameters");
    const Sel tcrNi = Sel::name("tcrNiValueLabel");
    p.waitFor(tcrNi);
    const Emulator::StoredParameters stored = devices.hidMemory().parameters();
    EXPECT_EQ(p.text(tcrNi), QString::number(stored.tcr[1]));
    p.type(tcrNi, "345");
    const Screenshot parameters = shot("customize-parameters");
    expectMainWindowLooksRight(parameters, menuWithCustomize);
    EXPECT_GT(parameters.ink(p.waitFor(Sel::name("tcrSetBox")).rect), 0.02);
    p.click(Sel::name("writeButton").in(page));
    p.waitFor(progressSheet);
    p.waitUntilGone(progressSheet, 60s);
    EXPECT_TRUE(p.find(alert).empty()) << "an alert after the write";
    const Emulator::StoredParameters written = devices.hidMemory().parameters();
    Emulator::StoredParameters expected = stored;
    expected.tcr[1] = 345;
    EXPECT_EQ(written.tcr, expected.tcr);
    EXPECT_TRUE(written.sameValues(expected)) << "a parameter that was not changed changed";
    EXPECT_EQ(devices.hidPictures(), picturesBefore);

    // The curves: a chart drawn with its line.
    p.choose(segments, "Temperature Lines");
    const Sel chart = Sel::cls("QChartView").in(page);
    p.waitFor(chart);
    const Screenshot curves = settledShot("customize-temperature");
    expectMainWindowLooksRight(curves, menuWithCustomize);
    EXPECT_GT(curves.ink(p.waitFor(chart).rect), 0.01);

    // The first picture edited in the editor sheet: cleared, then a line drawn along its fifth row.
    p.choose(segments, "Display");
    p.click(Sel::name("editButton").in(pictureRows).at(0));
    const Sel editor = Sel::name("DisplaySetViewController");
    const Sel grid = Sel::name("editingImageView").in(editor);
    p.waitFor(grid);
    p.click(Sel::name("clearButton").in(editor));
    const QRect cells = p.waitFor(grid).rect;
    const int pitch = std::max(1, cells.width() / 128);
    auto cellCentre = [pitch](int column, int row) {
        return QPoint(column * pitch + pitch / 2, row * pitch + pitch / 2);
    };
    p.drag(grid, cellCentre(2, 4), cellCentre(20, 4), 18);
    const Screenshot sheet = shot("picture-editor", editor);
    EXPECT_THAT(p.layoutFaults(editor), IsEmpty());
    EXPECT_GT(sheet.ink(p.waitFor(grid).rect), 0.001) << "the grid shows nothing";
    p.click(Sel::name("commitButton").in(editor));
    p.waitUntilGone(editor);
    const Screenshot edited = shot("customize-display-edited");
    expectMainWindowLooksRight(edited, menuWithCustomize);
    // Its row shows the line on white, the others their pictures as before.
    const std::vector<QRect> editedRows = rowPictures();
    ASSERT_FALSE(editedRows.empty());
    EXPECT_GT(edited.ink(editedRows.front()), 0.0);
    EXPECT_LT(edited.ink(editedRows.front()), 0.15);
    for (std::size_t row = 1; row < editedRows.size(); ++row) {
        EXPECT_GT(edited.ink(editedRows[row]), 0.2);
    }

    p.click(Sel::name("writeButton").in(page));
    p.waitFor(progressSheet);
    p.waitUntilGone(progressSheet, 60s);
    EXPECT_TRUE(p.find(alert).empty()) << "an alert after the write";
    const Bytes picturesAfter = devices.hidPictures();
    ASSERT_EQ(picturesAfter.size(), picturesBefore.size());
    // The other pictures are as they were; the first one is the drawn line on white.
    EXPECT_TRUE(std::equal(picturesBefore.begin() + EmulatedDevices::pictureBytes, picturesBefore.end(),
                           picturesAfter.begin() + EmulatedDevices::pictureBytes));
    const Bytes firstAfter(picturesAfter.begin(), picturesAfter.begin() + EmulatedDevices::pictureBytes);
    const Bytes white(EmulatedDevices::pictureBytes, firstAfter.front());
    std::vector<QPoint> line = changedCells(white, firstAfter, 0);
    ASSERT_GE(line.size(), 10u);
    for (const QPoint& cell : line) {
        EXPECT_EQ(cell.y(), 4) << cell.x();
        EXPECT_TRUE(cell.x() >= 2 && cell.x() <= 20) << cell.x();
    }
}

// The screen's pixel at a point, in a picture saved of `area`.
QColor onScreen(const QImage& picture, QRect area, QPoint point) {
    return picture.pixelColor(point - area.topLeft());
}

TEST_F(WholeProgram, TextTypedInThePictureEditorIsShownAsTheDeviceGetsIt) {
    DrivenProgram& p = start();
    devices.plugHid();
    waitForDeviceName("EMU-1");
    openPage("Customize", "CustomizeViewController");
    p.waitUntilGone(Sel::cls("NvKit::NvLoadingProgressView"), 60s);
    const Sel pictureRows = Sel::name("DisplayTableCellView");
    p.eventually([&] { return !p.find(pictureRows).empty(); }, "the picture rows");

    // The first picture: character mode, a word typed, OK.
    p.click(Sel::name("editButton").in(pictureRows).at(0));
    const Sel editor = Sel::name("DisplaySetViewController");
    const Sel grid = Sel::name("editingImageView").in(editor);
    p.waitFor(grid);
    // On its box: the check box is as wide as its column, and only its box and text take a click.
    const Sel charMode = Sel::name("charModeCheckBox").in(editor);
    p.click(charMode, QPoint(8, p.waitFor(charMode).rect.height() / 2));
    ASSERT_TRUE(p.property(charMode, "checked").toBool());
    p.type(Sel::name("charModeInputTextView").in(editor), "NOLVANE");
    const QString gridFile = QDir(QStringLiteral(NOLVANE_SCREENSHOTS)).filePath("picture-editor-text.png");
    const QRect gridArea = p.grab(gridFile, grid);
    const QImage gridShown(gridFile);
    const int pitch = std::max(1, gridArea.width() / 128);
    // The word in place of the picture: a little ink on white.
    ASSERT_GT(Screenshot(gridFile, gridArea).ink(gridArea), 0.01);
    ASSERT_LT(Screenshot(gridFile, gridArea).ink(gridArea), 0.2) << "the word is not shown";
    p.click(Sel::name("commitButton").in(editor));
    p.waitUntilGone(editor);
    const QString windowFile =
        QDir(QStringLiteral(NOLVANE_SCREENSHOTS)).filePath("customize-display-text.png");
    const QRect windowArea = p.grab(windowFile);
    const QImage windowShown(windowFile);
    const std::vector<QRect> rowAreas = rowPictures();
    ASSERT_FALSE(rowAreas.empty());
    // The picture lies inside the row's one-pixel frame.
    const QPoint thumbnail = rowAreas.front().topLeft() + QPoint(1, 1);

    p.click(Sel::name("writeButton").in(Sel::name("CustomizeViewController")));
    p.waitFor(progressSheet);
    p.waitUntilGone(progressSheet, 60s);
    EXPECT_TRUE(p.find(alert).empty()) << "an alert after the write";
    const Bytes written = devices.hidPictures();
    // Its dark pixels: the bits set in its part of the stream.
    const std::vector<QPoint> dark = changedCells(Bytes(written.size(), 0), written, 0);
    ASSERT_GT(dark.size(), 50u) << "the word was written";

    // Pixel for pixel, the row's picture and the editor's grid show what the device got.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 128; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            const bool sent = std::find(dark.begin(), dark.end(), QPoint(x, y)) != dark.end();
            const QString expected = sent ? "#000000" : "#ffffff";
            EXPECT_EQ(onScreen(windowShown, windowArea, thumbnail + QPoint(x, y)).name(), expected);
            const QPoint cell = gridArea.topLeft() + QPoint(x * pitch + pitch / 2, y * pitch + pitch / 2);
            EXPECT_EQ(onScreen(gridShown, gridArea, cell).name(), expected);
            if (HasFailure()) {
                return; // one pixel says it; the rest would repeat it
            }
        }
    }
}

TEST_F(WholeProgram, ADfuDeviceIsUpdatedFromADfuSeFileByDfuUtil) {
    // A header colour of the configuration's own, so that the header shows it is taken from there.
    DrivenProgram& p = start(appResourcesWith({{"header_background_color", "#6B2E4A"}}));
    ASSERT_EQ(configuredHeaderColour(), QColor("#6B2E4A"));
    devices.plugDfu();
    waitForDeviceName("Lumen 60");
    expectInformationPage("dfu-device-information",
                          {{"Product Model:", "Lumen"}, {"Product Name:", "Lumen 60"}});

    const Bytes image = EmulatedDevices::dfuImage(20000);
    EmulatedDevices::writeDfuSeFile(file("firmware.vrl"), image);
    openPage("Rom Update", "RomUpdateViewController");
    chooseFirmware(file("firmware.vrl"));
    const Screenshot firmware = shot("firmware-dfuse");
    expectMainWindowLooksRight(firmware, menuWithCustomize);
    EXPECT_THAT(rows(Sel::name("RomUpdateViewController"), firmware),
                ElementsAre(Pair("Suitable For Product:", "Lumen 60"), Pair("Suitable For Model:", "Lumen"),
                            Pair("FW Version:", "1.0.3")));

    EXPECT_EQ(download("firmware-dfuse"), "Success: Download was success!");
    expectProgressToFull("firmware-dfuse");
    EXPECT_EQ(devices.dfu().memory(EmulatedDevices::dfuFlashBase, static_cast<std::uint32_t>(image.size())),
              image);

    // Its pictures and parameters, read by dfu-util from where the device table puts them: what a device
    // from the factory holds.
    openPage("Customize", "CustomizeViewController");
    p.waitUntilGone(Sel::cls("NvKit::NvLoadingProgressView"), 60s);
    p.eventually([&] { return !p.find(Sel::name("DisplayTableCellView")).empty(); }, "the picture rows");
    EXPECT_TRUE(p.find(alert).empty()) << "an alert after the read";
    expectMainWindowLooksRight(shot("dfu-customize-display"), menuWithCustomize);
    expectRowsShowTheirPictures("dfu-customize-display", 1, [](int row) {
        return devicePicture(EmulatedDevices::dfuFactoryPicture(row), 0, false);
    });

    const Sel page = Sel::name("CustomizeViewController");
    chooseSegment("Parameters");
    p.waitFor(Sel::name("tcrNiValueLabel"));
    expectMainWindowLooksRight(shot("dfu-customize-parameters"), menuWithCustomize);
    const NvKit::Parameter factory = EmulatedDevices::dfuFactoryParameters();
    const std::vector<std::pair<QString, std::uint16_t>> coefficients{
        {"tcrNiValueLabel", factory.tcrValue.ni},
        {"tcrTiValueLabel", factory.tcrValue.ti},
        {"tcrSsValueLabel", factory.tcrValue.ss},
        {"tcrM1ValueLabel", factory.tcrValue.m1},
        {"tcrM2ValueLabel", factory.tcrValue.m2}};
    for (const auto& [field, value] : coefficients) {
        EXPECT_EQ(p.text(Sel::name(field)), QString::number(value)) << field.toStdString();
    }

    // The power curve lies inside the chart, drawn across its middle (not above it, out of sight).
    chooseSegment("Power Lines");
    const Sel chart = Sel::cls("QChartView").in(page);
    p.waitFor(chart);
    const Screenshot power = settledShot("dfu-customize-power");
    expectMainWindowLooksRight(power, menuWithCustomize);
    const QRect plot = p.waitFor(chart).rect;
    const QRect middle(plot.left() + plot.width() / 5, plot.top() + plot.height() / 10, plot.width() * 3 / 4,
                       plot.height() * 7 / 10);
    EXPECT_GT(power.ink(middle), 0.002) << "no curve in the chart";
}

TEST_F(WholeProgram, ADeviceUnpluggedMidWriteFailsClearlyAndIsWrittenWhenItComesBack) {
    DrivenProgram& p = start();
    devices.plugHid();
    waitForDeviceName("EMU-1");
    const std::size_t records = 4000;
    EmulatedDevices::writePackage(file("update.vrlx"), records, 0);
    openPage("Rom Update", "RomUpdateViewController");
    chooseFirmware(file("update.vrlx"));

    p.click(Sel::name("downloadButton"));
    p.eventually(
        [&] {
            const auto bars = p.progressBars();
            return !bars.empty() && !bars.back().values.empty() && bars.back().values.back() >= 10;
        },
        "the download to be under way", 60s);
    devices.unplugHid();
    EXPECT_EQ(alertSays(), "Warning: Sorry, download was failed!");
    shot("unplugged-mid-write", alert);
    p.click(Sel::text("Ok").in(alert));
    p.waitUntilGone(alert);
    p.waitUntilGone(progressSheet);
    waitForDeviceName("Unknow");
    EXPECT_FALSE(devices.hidRunsNewFirmware());

    // Back in, it is found in its bootloader, and the same file goes in whole.
    devices.plugHid();
    p.eventually([&] { return p.text(Sel::name("currentDeviceLabel")).trimmed() != "Unknow"; },
                 "the device to be found again");
    EXPECT_EQ(download("recovered"), "Success: Download was success!");
    expectProgressToFull("recovered");
    waitForDeviceName("EMU-1 v2");
    EXPECT_TRUE(devices.hidRunsNewFirmware());
    EXPECT_EQ(devices.hidFirmware(records * 48), EmulatedDevices::firmwareImage(records));
}

// Each widget that Tab stops at in the window, as "class name", with what a user is missing there: an
// accessible name, a focus that shows.
QStringList reachedByTab(DrivenProgram& p, std::optional<Sel> window = std::nullopt) {
    QStringList reached;
    for (const TabStop& stop : p.tabWalk(window)) {
        const QString what = stop.widget.className + ' ' + stop.widget.name;
        reached << what;
        EXPECT_FALSE(stop.accessibleName.isEmpty()) << what.toStdString() << " has no accessible name";
        EXPECT_TRUE(stop.focusShows) << what.toStdString() << " shows no focus";
    }
    return reached;
}

// A keyboard user reaches every control with Tab, sees where the focus is, and hears each control named;
// the side menu and the segment bar move with the arrow keys as a click moves them, and the menus and the
// help window answer their keys.
TEST_F(WholeProgram, TheKeyboardReachesAndMovesEverythingAClickDoes) {
    DrivenProgram& p = startWithEveryPageFilled();
    const Sel segments = Sel::name("menuSegmentControl");
    const QString menuTable = "Nolvane::TableView mainTableView";
    const QString segmentBar = "Nolvane::SegmentedControl menuSegmentControl";
    // In the order they are read: the side menu, the segment bar, the rows of pictures, Read and Write.
    const QStringList reached = reachedByTab(p);
    const QString edit = "NvKit::NvLabelToolButton editButton";
    const QString write = "NvKit::NvLabelToolButton writeButton";
    EXPECT_THAT(reached, testing::IsSupersetOf({menuTable, segmentBar, edit, write}));
    EXPECT_LT(reached.indexOf(menuTable), reached.indexOf(segmentBar));
    EXPECT_LT(reached.indexOf(segmentBar), reached.indexOf(edit));
    EXPECT_LT(reached.lastIndexOf(edit), reached.indexOf(write));
    p.choose(segments, "Parameters");
    EXPECT_THAT(reachedByTab(p), testing::IsSupersetOf({segmentBar, QString("QLineEdit tcrNiValueLabel"),
                                                        QString("QLineEdit powerM2ValueLabel"),
                                                        QString("QSlider displaySlider")}));
    p.choose(segments, "Temperature Lines");
    EXPECT_THAT(reachedByTab(p), testing::Contains(QString("QComboBox typeCheckButton")));

    // The side menu: a click gives it the focus, the arrow keys move through the pages as clicks do.
    p.click(Sel::text("Welcome Page").in(sideMenu));
    const std::vector<std::pair<QString, QString>> moves{
        {"Down", "DeviceInformationViewController"}, {"Down", "RomUpdateViewController"},
        {"End", "CustomizeViewController"},          {"Up", "RomUpdateViewController"},
        {"Home", "WelcomeViewController"},           {"Down", "DeviceInformationViewController"}};
    for (const auto& [key, page] : moves) {
        p.key(key);
        p.waitFor(Sel::name(page).in(content));
    }
    const Screenshot moved = shot("keyboard-side-menu");
    const Widget selected = p.waitFor(Sel::text("Device Information").in(sideMenu));
    EXPECT_GT(moved.shareOf(selected.rect, QColor("#0078D7")), 0.3)
        << "the entry reached is not drawn selected";

    // The segment bar: reached by Tab, moved by the arrow keys, which show the tabs as clicks do.
    p.key("End");
    p.waitFor(Sel::name("CustomizeViewController").in(content));
    p.choose(segments, "Display");
    tabTo("menuSegmentControl");
    const std::vector<std::pair<QString, Sel>> steps{
        {"Right", Sel::name("ParametersSetViewController")},
        {"Right", Sel::cls("NvKit::TemperatureLinesSetViewController")},
        {"Left", Sel::name("ParametersSetViewController")}};
    for (const auto& [key, tab] : steps) {
        p.key(key);
        p.waitFor(tab);
    }
    shot("keyboard-segments");
    EXPECT_EQ(p.focused().value_or(Widget{}).name, "menuSegmentControl") << "the bar lost the focus";

    // Read by Tab and Space: the page is covered while the device is read, and then the focus is back on
    // Read, drawn as before, and Tab goes on from there.
    const Sel read = Sel::name("readButton");
    tabTo("readButton");
    const Screenshot focusedRead = shot("keyboard-read", read);
    const auto parameterReads = [this] {
        return Emulator::countOf(devices.hid().requestCommands(), NvUsbKit::HidCommand::readTcr);
    };
    const std::size_t readsBefore = parameterReads();
    p.key("Space");
    p.eventually([&] { return parameterReads() > readsBefore; }, "the device to be read");
    p.waitUntilGone(Sel::cls("NvKit::NvLoadingProgressView"), 60s);
    p.eventually([&] { return p.focused().value_or(Widget{}).name == "readButton"; },
                 "the focus to come back to Read");
    EXPECT_TRUE(shot("keyboard-read-done", read).samePixels(focusedRead)) << "Read does not show its focus";
    p.key("Tab");
    EXPECT_NE(p.focused().value_or(Widget{}).name, "readButton") << "Tab does not move on";

    // The editor sheet.
    p.choose(segments, "Display");
    p.click(Sel::name("editButton").in(Sel::name("DisplayTableCellView")).at(0));
    const Sel editor = Sel::name("DisplaySetViewController");
    p.waitFor(editor);
    EXPECT_THAT(reachedByTab(p, editor),
                testing::IsSupersetOf({QString("QPlainTextEdit charModeInputTextView"),
                                       QString("NvKit::NvImgToolButton positionUpButton"),
                                       QString("QPushButton commitButton")}));
    p.key("Escape", editor);
    p.waitUntilGone(editor);

    // The menus by their letters, the help window closed by its keys.
    const Sel help = Sel::name("HelpViewController");
    p.key("Alt+H");
    p.key("H", Sel::cls("QMenu"));
    p.waitFor(help);
    p.key("Escape", help);
    p.waitUntilGone(help);
    p.key("F1");
    p.waitFor(help);
    p.key("Ctrl+W", help);
    p.waitUntilGone(help);
    p.key("Alt+F");
    p.key("Q", Sel::cls("QMenu"));
    EXPECT_EQ(p.waitForExit(), 0);
}

// The pages on a small screen, at the window's minimum size and on a screen at twice the scale: the same
// checks as on the screen the pages were drawn for, each in one run of the program that visits them all,
// with a window manager that puts its frame round each window as a desktop does.
class WholeProgramOnASmallScreen : public WholeProgram {
protected:
    WholeProgramOnASmallScreen()
        : WholeProgram(QSize(1024, 640), {}, true) {}
};

class WholeProgramScaledTwice : public WholeProgram {
protected:
    WholeProgramScaledTwice()
        : WholeProgram(QSize(1280, 800), {{"QT_SCALE_FACTOR", "2"}}, true) {}
};

TEST_F(WholeProgramOnASmallScreen, EveryPageFitsAndHoldsAtTheWindowsMinimumSize) {
    DrivenProgram& p = startWithEveryPageFilled();
    expectEveryPageLooksRight("small", false);
    p.resize();
    expectEveryPageLooksRight("minimum", true);

    // The segment bar is wider than the page at this size: each segment that the arrow keys select comes
    // into view, drawn selected.
    chooseSegment("Display");
    tabTo("menuSegmentControl");
    const QRect pageArea = p.waitFor(Sel::name("pageArea")).rect;
    for (const QString label : {"Parameters", "Temperature Lines", "Power Lines", "Voltage Lines"}) {
        SCOPED_TRACE(label.toStdString());
        p.key("Right");
        const Screenshot shown = shot("minimum-segment-selected");
        std::optional<Widget> selected;
        for (const Widget& segment : p.tabs(Sel::name("menuSegmentControl"))) {
            if (segment.enabled) {
                selected = segment;
            }
        }
        ASSERT_TRUE(selected);
        EXPECT_EQ(selected->text, label);
        EXPECT_TRUE(pageArea.contains(selected->rect))
            << rectText(selected->rect) << " lies out of " << rectText(pageArea);
        EXPECT_GT(shown.shareOf(selected->rect, QColor("#0078D7")), 0.3) << "the selection is not to be seen";
    }

    // The progress sheet of a write, over the window at its minimum size; once it has closed, the window
    // manager makes the window active again, and the focus is back on Write.
    chooseSegment("Parameters");
    p.click(Sel::name("writeButton"));
    p.waitFor(progressSheet);
    p.waitUntilGone(progressSheet, 60s);
    const auto bars = p.progressBars();
    ASSERT_FALSE(bars.empty());
    EXPECT_THAT(bars.back().faultsAtFull, IsEmpty());
    EXPECT_TRUE(bars.back().availableAtFull.contains(bars.back().frameAtFull))
        << rectText(bars.back().frameAtFull);
    p.eventually([&] { return p.focused().value_or(Widget{}).name == "writeButton"; },
                 "the focus to come back to Write");
}

TEST_F(WholeProgramScaledTwice, EveryPageFits) {
    DrivenProgram& p = startWithEveryPageFilled();
    EXPECT_EQ(p.screen().ratio, 2);
    // The rows show the device's pictures as they are, each pixel twice as wide and high.
    const Bytes pictures = devices.hidPictures();
    expectRowsShowTheirPictures("scaled-customize-display-rows", 2, [&](int row) {
        return devicePicture(pictures, static_cast<std::size_t>(row) * EmulatedDevices::pictureBytes, true);
    });
    expectEveryPageLooksRight("scaled", false);
}

} // namespace
} // namespace Harness
