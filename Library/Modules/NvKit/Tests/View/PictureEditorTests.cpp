/*
 * Tests the picture editor sheet and its editable pixel grid with GoogleTest under Qt. Each test
 * builds a device in memory whose first slot holds a picture and opens the sheet on a shown page.
 * It then drives the sheet with synthetic mouse events, button clicks, key presses and answered
 * file panels, and reads pixels back as sets of black (column, row) pairs. Alert and file-panel
 * recorders capture what the sheet would show, so a test can count and answer them. Across the
 * tests, the sheet edits its own copy of the slot's picture, and only OK writes a new picture back
 * to the device and calls the delegate.
 */
#include "NvKit/Source/Controller/Customize/DisplaySetViewController.h"
#include "NvKit/Source/Controller/Customize/DisplaySetViewControllerDelegate.h"
#include "NvKit/Source/Model/Device/NvIDevice.h"
#include "NvKit/Source/Utils/ImageDrawUtils.h"
#include "NvKit/Source/View/EditableImageView.h"
#include "NvKit/Source/View/NvScrollView.h"
#include "Support/FifoAndLinks.h"
#include "Support/FileSizeLimit.h"
#include "Window/AlertRecorder.h"
#include "Window/FilePanelResponder.h"
#include "Window/MouseEvents.h"
#include "Window/ShownPage.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontDialog>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <set>
#include <utility>
#include <vector>

using namespace NvKit;
using NolvaneTest::AlertRecorder;
using NolvaneTest::FilePanelResponder;
using NolvaneTest::sendMouse;
using NolvaneTest::ShownPage;

namespace {

using Pixels = std::set<std::pair<int, int>>;

// cv::Mat takes rows before columns, so height comes first. CV_8UC3 with every channel at 255
// gives a white three-channel picture of width × height.
std::shared_ptr<NvCvImage> whitePicture(int width, int height) {
    return NvCvImage::fromMat(cv::Mat(height, width, CV_8UC3, cv::Scalar(255, 255, 255)));
}

// Starts from white and blackens each listed pair, read as (column, row), so {{1, 0}} is the
// second pixel of the top row. An empty set gives a plain white picture.
std::shared_ptr<NvCvImage> pictureWith(int width, int height, const Pixels& black) {
    auto picture = whitePicture(width, height);
    for (const auto& [column, row] : black) {
        picture->setPixelColorAt(QPointF(column, row), QColor(0, 0, 0));
    }
    return picture;
}

// Counts every pixel that is not exactly (255, 255, 255), so the greys of smoothed text count as
// black here. The ordered set makes two results directly comparable with ==.
Pixels blackPixels(const NvCvImage& picture) {
    Pixels found;
    for (int row = 0; row < picture.size().height(); ++row) {
        for (int column = 0; column < picture.size().width(); ++column) {
            if (picture.pixelAt(column, row) != std::array<std::uint8_t, 3>{255, 255, 255}) {
                found.insert({column, row});
            }
        }
    }
    return found;
}

// A device in memory with named slots; the first slot holds `picture`.
NvIDevicePtr deviceWith(QSizeF lcd, std::shared_ptr<NvCvImage> picture) {
    // The second slot is given no picture; the tests select it for their no-picture cases. The
    // first slot's DisplayItem is handed `picture` as passed in.
    auto device = std::make_shared<NvIDevice>(
        7, QStringLiteral("1-2:1.0"), lcd, QStringLiteral("EMU-1"), QStringLiteral("Emulated vaporiser"), 0,
        HidDeviceType::stHid, NvDeviceFunction::allFalse(), NvDeviceMaxMinParameter::defaultValue());
    auto logo = std::make_shared<DisplayItem>(1, QStringLiteral("Power on"));
    logo->setCvImage(std::move(picture));
    device->setPictures({logo, std::make_shared<DisplayItem>(2, QStringLiteral("Low battery"))});
    return device;
}

// Keeps every index passed to reloadImage, in call order. A test can then check that OK reported
// slot 0 once and that Cancel reported nothing.
struct Delegate : DisplaySetViewControllerDelegate {
    void reloadImage(int index) override { reloaded.push_back(index); }
    std::vector<int> reloaded;
};

// The picture editor sheet on a shown page, for a 128 x 32 device whose first slot holds `picture`.
struct OpenSheet {
    // By default the sheet gets a blank 128 × 32 picture on a 128 × 32 display. The sheet is
    // pointed at slot 0 before it gets the device, and gets the delegate before it is opened.
    explicit OpenSheet(std::shared_ptr<NvCvImage> picture = whitePicture(128, 32),
                       QSizeF lcd = QSizeF(128, 32))
        : device(deviceWith(lcd, std::move(picture))) {
        sheet = new DisplaySetViewController(page.view);
        sheet->setImageIndex(0);
        sheet->setDevice(device);
        sheet->setDelegate(&delegate);
        sheet->open();
    }
    // Returns the grid's own picture: the one that painting, clear, reset, import and text
    // rendering change, as opposed to the device slot's picture.
    NvCvImage& edited() const { return *sheet->editingImageView()->cvImage(); }
    // Looks the button up by object name among the sheet's children, for example "commitButton" or
    // "importButton".
    QAbstractButton* button(const char* name) const { return sheet->findChild<QAbstractButton*>(name); }
    void click(const char* name) const { button(name)->click(); }

    // Members are built in declaration order, so `page` exists by the time the constructor body
    // creates the sheet on page.view.
    ShownPage page;
    Delegate delegate;
    NvIDevicePtr device;
    DisplaySetViewController* sheet = nullptr;
};

// Picture files as another program writes them (Qt's own writers).
QImage filled(int width, int height, QColor color) {
    // Format_RGB888 has no alpha channel, so the files written from this image hold only colour.
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(color);
    return image;
}

// Encodes into memory through QBuffer. A failed save is recorded as a test failure, but the
// function still returns whatever bytes were written.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// Returns the path, so the result can be handed straight to a file panel answer.
QString writeBmp(const QTemporaryDir& folder, const QString& name, const QImage& image) {
    const QString path = folder.filePath(name);
    EXPECT_TRUE(image.save(path, "BMP"));
    return path;
}

} // namespace

TEST(EditableImageView, MouseEventsPaintTheCellUnderThePointerAndReportWhereItIs) {
    // `move` is a pointer move with no button held; leftDrag and rightDrag are moves with that
    // button held; leftUp and rightUp are releases.
    enum Kind { move, leftDrag, rightDrag, leftUp, rightUp };
    struct Step {
        Kind kind;
        QPointF at;
    };
    struct Case {
        const char* name;
        Pixels before;
        std::vector<Step> steps;
        Pixels after;
        QString label;
    };
    // Every cell is 8 × 8 view pixels, and the label shows ceil(coordinate / 8) on each axis. (3,
    // 3) gives "1, 1", which is cell (0, 0); 8 still gives 1; 8.5 gives 2; 0 gives 0, which is no
    // cell. (60, 12) gives "8, 2", which is cell (7, 1), and (3, -20) gives "1, -2". Painting
    // happens only where that cell lies inside the 128 × 32 picture.
    const std::vector<Case> cases{
        {"a click toggles its cell", {}, {{move, {3, 3}}, {leftUp, {3, 3}}}, {{0, 0}}, "1, 1"},
        {"a click on black whitens it", {{0, 0}}, {{leftUp, {3, 3}}}, {}, ""},
        {"right and bottom edges belong to the cell",
         {},
         {{move, {8, 8}}, {leftUp, {8, 8}}},
         {{0, 0}},
         "1, 1"},
        {"past an edge is the next cell", {}, {{move, {8.5, 3}}, {leftUp, {8.5, 3}}}, {{1, 0}}, "2, 1"},
        {"the left edge of the view is no cell", {}, {{move, {0, 3}}, {leftUp, {0, 3}}}, {}, "0, 1"},
        {"a left drag paints the cells of its events and its release toggles nothing",
         {},
         {{leftDrag, {3, 3}}, {leftDrag, {20, 3}}, {leftDrag, {60, 12}}, {leftUp, {60, 12}}},
         {{0, 0}, {2, 0}, {7, 1}},
         "8, 2"},
        {"a right drag whitens, and its release does nothing",
         {{0, 0}, {1, 0}, {5, 5}},
         {{rightDrag, {3, 3}}, {rightDrag, {12, 3}}, {rightUp, {12, 3}}, {leftUp, {44, 44}}},
         {},
         "2, 1"},
        {"a drag outside paints nothing but is reported",
         {},
         {{leftDrag, {-5, 3}}, {leftDrag, {3, -20}}, {leftUp, {3, -20}}},
         {},
         "1, -2"},
        {"moves on the right and bottom edges are reported", {}, {{move, {1024, 256}}}, {}, "128, 32"},
        {"moves past the view are not", {}, {{move, {1024, 256}}, {move, {1025, 10}}}, {}, "128, 32"},
        {"a drag into the last cell paints it",
         {},
         {{leftDrag, {1023, 255}}, {leftUp, {1023, 255}}},
         {{127, 31}},
         "128, 32"},
        {"a drag past the picture paints nothing",
         {},
         {{leftDrag, {1030, 100}}, {leftUp, {1030, 100}}},
         {},
         "129, 13"},
    };
    // Each case opens a fresh sheet, so no painted pixels, drag state or label text carry over
    // from the previous case.
    for (const Case& c : cases) {
        OpenSheet open(pictureWith(128, 32, c.before));
        EditableImageView* view = open.sheet->editingImageView();
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case move:
                sendMouse(view, QEvent::MouseMove, step.at, Qt::NoButton, Qt::NoButton);
                break;
            case leftDrag:
                // The move carries no changed button but holds the left one, which the view treats
                // as part of a drag.
                sendMouse(view, QEvent::MouseMove, step.at, Qt::NoButton, Qt::LeftButton);
                // A left-button move must mark the view as dragging. The leftUp branch then checks
                // that the release clears the flag again.
                EXPECT_TRUE(view->isDraging()) << c.name;
                break;
            case rightDrag:
                // A right-button move whitens the cell under it, and the rightUp that follows
                // changes nothing.
                sendMouse(view, QEvent::MouseMove, step.at, Qt::NoButton, Qt::RightButton);
                break;
            case leftUp:
                sendMouse(view, QEvent::MouseButtonRelease, step.at, Qt::LeftButton, Qt::NoButton);
                EXPECT_FALSE(view->isDraging()) << c.name;
                break;
            case rightUp:
                sendMouse(view, QEvent::MouseButtonRelease, step.at, Qt::RightButton, Qt::NoButton);
                break;
            }
        }
        EXPECT_EQ(blackPixels(open.edited()), c.after) << c.name;
        // The label keeps the last position that was reported. A move that falls past the view
        // therefore leaves the previous text in place.
        EXPECT_EQ(open.sheet->positionLabel()->text(), c.label) << c.name;
        // Painting changed the sheet's copy only.
        EXPECT_EQ(blackPixels(*open.device->pictures()[0]->cvImage()), c.before) << c.name;
    }
}

namespace {

// Records the rectangle of every paint event.
class PaintProbe : public EditableImageView {
public:
    // Holds the rectangle of each paint event in arrival order; the test reads back() to get the
    // most recent one.
    std::vector<QRect> painted;

protected:
    void paintEvent(QPaintEvent* event) override {
        painted.push_back(event->rect());
        // Forwards to the real view so the probe still draws the cells that the test samples.
        EditableImageView::paintEvent(event);
    }
};

// Fills the image with mid grey first, so any pixel the view leaves undrawn reads as grey rather
// than black or white. Offsetting the target by the region's top-left keeps `at` in the view's own
// coordinates while only `region` is rendered.
QRgb shown(QWidget& view, QRegion region, QPoint at) {
    QImage image(view.size(), QImage::Format_RGB32);
    image.fill(qRgb(128, 128, 128));
    view.render(&image, region.boundingRect().topLeft(), region);
    return image.pixel(at);
}

} // namespace

// A 64 × 32 widget over an 8 × 4 display gives 8-pixel cells. The picture's pixel (9, 0) lies
// beyond the display's 8 columns, and (3, 3) is the last cell at view pixels 24 to 31.
TEST(EditableImageView, DrawsTheDisplaysCellsThatAnUpdateTouchesAndRedrawsOnlyAPaintedCell) {
    PaintProbe view;
    view.setFixedSize(64, 32);
    view.setDisplaySize(QSize(8, 4));
    // A picture larger than the display: its cells past the display are not drawn.
    view.setCvImage(pictureWith(10, 4, {{0, 0}, {9, 0}, {3, 3}}));
    const QRegion all(view.rect());
    EXPECT_EQ(shown(view, all, {3, 3}), qRgb(0, 0, 0));
    // The sampled point sits in the white strip after cell (0, 0). The point after it, (11, 3),
    // falls in cell (1, 0), which is white in the picture.
    EXPECT_EQ(shown(view, all, {7, 3}), qRgb(255, 255, 255)); // the strip after a cell
    EXPECT_EQ(shown(view, all, {11, 3}), qRgb(255, 255, 255));
    EXPECT_EQ(shown(view, all, {27, 27}), qRgb(0, 0, 0));
    // An update that covers part of a cell draws the whole cell's part in it.
    EXPECT_EQ(shown(view, QRegion(0, 0, 4, 4), {1, 1}), qRgb(0, 0, 0));
    // A 1 × 1 update inside cell (3, 3) still has that point drawn black.
    EXPECT_EQ(shown(view, QRegion(26, 26, 1, 1), {26, 26}), qRgb(0, 0, 0));

    // Without a display size, or without a picture, no cells.
    view.setDisplaySize(QSize());
    // Reads white rather than the grey fill, so the view still paints its background when it draws
    // no cells.
    EXPECT_EQ(shown(view, all, {3, 3}), qRgb(255, 255, 255));
    view.setDisplaySize(QSize(8, 4));
    view.setCvImage(nullptr);
    EXPECT_EQ(shown(view, all, {3, 3}), qRgb(255, 255, 255));

    view.setCvImage(whitePicture(8, 4));
    // The view must be exposed before any paint event can arrive. The paints from showing it are
    // drained and then discarded, so `painted` holds only the repaints caused by the drag.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    view.painted.clear();
    // (20, 12) falls in cell (2, 1): ceil(20 / 8) - 1 = 2 and ceil(12 / 8) - 1 = 1. The last
    // repaint should then be just that cell's 8 × 8 square at (16, 8).
    sendMouse(&view, QEvent::MouseMove, {20, 12}, Qt::NoButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_FALSE(view.painted.empty());
    EXPECT_EQ(view.painted.back(), QRect(16, 8, 8, 8));
    EXPECT_EQ(blackPixels(*view.cvImage()), (Pixels{{2, 1}}));
}

// The view stores a different object from the one it was given, and a later change to `given` at
// (5, 5) does not reach it. clear whitens every pixel but keeps the 200 × 40 size, and with no
// picture it leaves the pointer null.
TEST(EditableImageView, KeepsItsOwnCopyAndClearWhitensTheWholePicture) {
    EditableImageView view;
    auto given = pictureWith(200, 40, {{0, 0}, {199, 39}});
    view.setCvImage(given);
    EXPECT_NE(view.cvImage(), given);
    given->setPixelColorAt(QPointF(5, 5), QColor(0, 0, 0));
    EXPECT_EQ(blackPixels(*view.cvImage()), (Pixels{{0, 0}, {199, 39}}));
    view.clear();
    EXPECT_TRUE(blackPixels(*view.cvImage()).empty());
    EXPECT_EQ(view.cvImage()->size(), QSize(200, 40));
    view.setCvImage(nullptr);
    view.clear();
    EXPECT_EQ(view.cvImage(), nullptr);
}

// Each display pixel becomes an 8 × 8 grid cell. 128 × 32 gives 1024 × 256, and the fractional
// 64.7 × 48.2 is truncated to 64 × 48, giving 512 × 384. The scroll area asks for 20 more than the
// grid's width. In the 128 × 64 row its height hint is 500, below the grid's 512.
TEST(DisplaySetViewController, LaysItselfOutForTheDevicesDisplayAndShowsTheSlot) {
    struct Case {
        QSizeF lcd;
        QSize scrollArea;
        QSize grid;
        QString sizeText;
    };
    const std::vector<Case> cases{
        {{128, 32}, {1044, 256}, {1024, 256}, "128 × 32"},
        {{128, 64}, {1044, 500}, {1024, 512}, "128 × 64"},
        {{64.7, 48.2}, {532, 384}, {512, 384}, "64 × 48"},
    };
    for (const Case& c : cases) {
        OpenSheet open(pictureWith(128, 32, {{4, 4}}), c.lcd);
        // What the grid area asks for; it gets as much of it as the screen has room for.
        EXPECT_EQ(open.sheet->editImageScrollView()->sizeHint(), c.scrollArea) << c.sizeText.toStdString();
        EXPECT_EQ(open.sheet->editingImageView()->size(), c.grid);
        EXPECT_EQ(open.sheet->editingImageView()->displaySize(),
                  QSize(int(c.lcd.width()), int(c.lcd.height())));
        EXPECT_EQ(open.sheet->deviceSizeLabel()->text(), c.sizeText);
        EXPECT_EQ(open.sheet->windowTitle(), "Power on");
        EXPECT_EQ(open.sheet->windowModality(), Qt::WindowModal);
        // The grid holds a separate copy from the slot, yet shows the same pixels, including the
        // black at (4, 4).
        EXPECT_NE(open.sheet->editingImageView()->cvImage(), open.device->pictures()[0]->cvImage());
        EXPECT_EQ(blackPixels(open.edited()), (Pixels{{4, 4}}));
    }

    OpenSheet open;
    // Changing the slot while the sheet is open retitles it with that slot's name and loads that
    // slot's picture, here none.
    open.sheet->setImageIndex(1); // a slot without a picture
    EXPECT_EQ(open.sheet->windowTitle(), "Low battery");
    EXPECT_EQ(open.sheet->editingImageView()->cvImage(), nullptr);
    open.sheet->setImageIndex(2); // no such slot
    EXPECT_EQ(open.sheet->windowTitle(), "");
    EXPECT_EQ(open.sheet->editingImageView()->cvImage(), nullptr);
    open.sheet->setImageIndex(0);
    // With no device there is neither a title nor a picture, even though slot 0 exists on the old
    // device.
    open.sheet->setDevice(nullptr);
    EXPECT_EQ(open.sheet->windowTitle(), "");
    EXPECT_EQ(open.sheet->editingImageView()->cvImage(), nullptr);
}

// The sheet opens within its screen (offscreen: 800 x 600) whatever the display: a grid wider than the
// screen scrolls inside it, and every button can be reached.
TEST(DisplaySetViewController, OpensWithinItsScreenAndScrollsAGridLargerThanIt) {
    // A 1024-pixel-wide display needs an 8192-pixel-wide grid, ten times the width of the
    // offscreen screen.
    OpenSheet open(whitePicture(1024, 32), QSizeF(1024, 32));
    // Laid out, not painted: Qt paints a scroll bar this large on threads that ThreadSanitizer cannot see.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect screen = open.sheet->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(open.sheet->frameGeometry()))
        << open.sheet->frameGeometry().width() << " wide";
    EXPECT_EQ(open.sheet->editImageScrollView()->sizeHint(), QSize(8212, 256));
    EXPECT_EQ(open.sheet->editingImageView()->size(), QSize(8192, 256));
    EXPECT_GT(open.sheet->editImageScrollView()->horizontalScrollBar()->maximum(), 0);
    // Every QAbstractButton child, mapped to global coordinates, must lie inside the screen's
    // available area. A button past the scrolled grid would fail here.
    for (const QAbstractButton* button : open.sheet->findChildren<QAbstractButton*>()) {
        EXPECT_TRUE(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
            << button->objectName().toStdString();
    }
}

TEST(DisplaySetViewController, OkStoresAFreshPictureAndTellsTheDelegateCancelKeepsTheSlot) {
    {
        // A release at (3, 3) with no move before it toggles cell (0, 0) to black.
        OpenSheet open;
        const auto original = open.device->pictures()[0]->cvImage();
        sendMouse(open.sheet->editingImageView(), QEvent::MouseButtonRelease, {3, 3}, Qt::LeftButton,
                  Qt::NoButton);
        open.click("commitButton");
        const auto stored = open.device->pictures()[0]->cvImage();
        ASSERT_NE(stored, nullptr);
        // OK must store a new picture object, different from both the slot's original and the
        // grid's copy. Edits made after OK therefore cannot reach the device.
        EXPECT_NE(stored, original);
        EXPECT_NE(stored, open.sheet->editingImageView()->cvImage());
        EXPECT_EQ(blackPixels(*stored), (Pixels{{0, 0}}));
        EXPECT_EQ(open.delegate.reloaded, std::vector<int>{0});
        EXPECT_FALSE(open.sheet->isVisible());
        // OK hides the sheet with the Accepted result and tells the delegate about slot 0 only.
        EXPECT_EQ(open.sheet->result(), QDialog::Accepted);
    }
    {
        OpenSheet open;
        const auto original = open.device->pictures()[0]->cvImage();
        // Paints straight into the grid's copy. Cancel must then leave the slot's pointer and its
        // all-white pixels untouched, and must not call the delegate.
        open.sheet->editingImageView()->cvImage()->setPixelColorAt(QPointF(1, 1), QColor(0, 0, 0));
        open.click("cancelButton");
        EXPECT_EQ(open.device->pictures()[0]->cvImage(), original);
        EXPECT_TRUE(blackPixels(*original).empty());
        EXPECT_TRUE(open.delegate.reloaded.empty());
        EXPECT_EQ(open.sheet->result(), QDialog::Rejected);
    }
    {
        // Without a picture there is nothing to store, and the sheet stays.
        AlertRecorder alerts;
        // Slot 1 has no picture. OK and export both raise the same warning over the sheet, and
        // neither closes it.
        OpenSheet open;
        open.sheet->setImageIndex(1);
        open.click("commitButton");
        open.click("exportButton");
        ASSERT_EQ(alerts.count(), 2U);
        for (const auto& alert : alerts.alerts()) {
            EXPECT_EQ(alert.title, "Warning");
            EXPECT_EQ(alert.message, "Faild to generate image");
            EXPECT_EQ(alert.window, open.sheet);
        }
        EXPECT_TRUE(open.sheet->isVisible());
        EXPECT_TRUE(open.delegate.reloaded.empty());
    }
}

TEST(DisplaySetViewController, ClearAndDefault) {
    // clear whitens the grid. reset brings back the slot's pixel (9, 9) as a fresh copy rather
    // than the slot's own object.
    OpenSheet open(pictureWith(128, 32, {{9, 9}}));
    open.click("clearButton");
    EXPECT_TRUE(blackPixels(open.edited()).empty());
    open.click("resetButton");
    EXPECT_EQ(blackPixels(open.edited()), (Pixels{{9, 9}}));
    EXPECT_NE(open.sheet->editingImageView()->cvImage(), open.device->pictures()[0]->cvImage());

    // A slot without a picture has nothing to bring back.
    open.sheet->setImageIndex(1);
    // With slot 1 holding no picture, reset has nothing to copy from and leaves this hand-set grid
    // picture as it is.
    open.sheet->editingImageView()->setCvImage(pictureWith(128, 32, {{1, 2}}));
    open.click("resetButton");
    EXPECT_EQ(blackPixels(open.edited()), (Pixels{{1, 2}}));
}

TEST(DisplaySetViewController, ExportThenImportGivesTheSamePixelsAndImportTakesTheFilesOwnSize) {
    QTemporaryDir folder;
    AlertRecorder alerts;
    FilePanelResponder panels;
    OpenSheet open(pictureWith(128, 32, {{0, 0}, {127, 31}, {64, 7}}));
    const Pixels exported = blackPixels(open.edited());

    // The export opens one save panel over the sheet, limited to bmp. The suggested name "0"
    // matches the index of the slot being edited.
    open.click("exportButton");
    ASSERT_EQ(panels.count(), 1U);
    const auto& save = panels.last().panel;
    EXPECT_EQ(save.kind, Plinthkit::FilePanel::Kind::save);
    EXPECT_EQ(save.title, "Save image");
    EXPECT_EQ(save.message, "Save Power on image");
    EXPECT_EQ(save.allowedExtensions, QStringList{"bmp"});
    EXPECT_EQ(save.suggestedName, "0");
    EXPECT_EQ(panels.last().window, open.sheet);
    const QString file = folder.filePath("0.bmp");
    panels.answer(file);
    EXPECT_EQ(alerts.count(), 0U);
    // Clearing after the export makes the import, rather than leftover grid state, the only way
    // the three black pixels can return.
    open.click("clearButton");
    QImageReader written(file);
    EXPECT_EQ(written.format(), "bmp");
    EXPECT_EQ(written.size(), QSize(128, 32));

    open.click("importButton");
    const auto& chosen = panels.last().panel;
    EXPECT_EQ(chosen.kind, Plinthkit::FilePanel::Kind::open);
    EXPECT_EQ(chosen.allowedExtensions, QStringList{"bmp"});
    panels.answer(file);
    // The round trip through BMP must give back exactly the exported black pixels.
    EXPECT_EQ(blackPixels(open.edited()), exported);

    // Another size is taken as it is, in grey, and OK stores it so.
    QImage other = filled(20, 10, Qt::white);
    other.setPixelColor(19, 9, Qt::black);
    other.setPixelColor(1, 0, QColor(90, 200, 30)); // a colour becomes a grey
    open.click("importButton");
    panels.answer(writeBmp(folder, "other.bmp", other));
    EXPECT_EQ(open.edited().size(), QSize(20, 10));
    const auto grey = open.edited().pixelAt(1, 0);
    ASSERT_TRUE(grey);
    // All three channels of the coloured pixel must be equal, so the import converted it to grey.
    EXPECT_EQ((*grey)[0], (*grey)[1]);
    EXPECT_EQ((*grey)[1], (*grey)[2]);
    open.click("commitButton");
    EXPECT_EQ(open.device->pictures()[0]->cvImage()->size(), QSize(20, 10));
    EXPECT_EQ(alerts.count(), 0U);

    // A cancelled panel changes nothing.
    OpenSheet again;
    again.click("importButton");
    panels.cancel();
    again.click("exportButton");
    panels.cancel();
    EXPECT_TRUE(blackPixels(again.edited()).empty());
    EXPECT_EQ(alerts.count(), 0U);
}

TEST(DisplaySetViewController, AFileThatCannotBeTakenKeepsThePictureAndSaysSo) {
    QTemporaryDir folder;
    // Returns the file's name. The QFile closes when the lambda returns, so the bytes are on disk
    // before the panel answer reads them.
    const auto writeBytes = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QImage small = filled(8, 8, Qt::black);
    const QByteArray whole = encoded(small, "BMP");
    // A header that claims a huge picture in a few bytes.
    QByteArray huge = whole.left(54);
    huge[18] = char(0x40);
    huge[19] = char(0x42);
    huge[20] = char(0x0F); // 1,000,000 wide
    const QByteArray png = encoded(small, "PNG");
    // A FIFO held the program until something wrote into it; /dev/zero never ends.
    const NolvaneTest::WatchedFifo fifo(folder.filePath("fifo.bmp").toStdString());
    ASSERT_TRUE(fifo.isMade());
    // Creates a link named `name` in the temporary folder pointing at `target`, and returns the
    // link's path so the import goes through it.
    const auto link = [&](const std::filesystem::path& target, const QString& name) {
        EXPECT_TRUE(NolvaneTest::makeLink(target, folder.filePath(name).toStdString()));
        return folder.filePath(name);
    };

    // Every entry must be refused with a single "Image error!" warning. These include a BMP that
    // is 1025 pixels on one side, while 1024 is accepted further down, and files that would block
    // or never end when read.
    const std::vector<std::pair<const char*, QString>> cases{
        {"no file chosen", QString()},
        {"a missing file", folder.filePath("missing.bmp")},
        {"text", writeBytes("text.bmp", "just some text")},
        {"a PNG", writeBytes("picture.bmp", png)},
        {"a truncated BMP", writeBytes("short.bmp", whole.left(whole.size() - 10))},
        {"a BMP header alone", writeBytes("header.bmp", whole.left(54))},
        {"a header claiming a million pixels", writeBytes("huge.bmp", huge)},
        {"1025 pixels wide", writeBmp(folder, "wide.bmp", filled(1025, 1, Qt::black))},
        {"1025 pixels high", writeBmp(folder, "high.bmp", filled(1, 1025, Qt::black))},
        {"a folder", folder.path()},
        {"a FIFO", QString::fromStdString(fifo.path().string())},
        {"a link to a FIFO", link(fifo.path(), "link to fifo.bmp")},
        {"/dev/zero", QStringLiteral("/dev/zero")},
        {"a link to /dev/zero", link("/dev/zero", "zero.bmp")},
    };
    AlertRecorder alerts;
    FilePanelResponder panels;
    OpenSheet open(pictureWith(128, 32, {{3, 3}}));
    // The alert count taken before each case lets the test require exactly one new alert per case.
    // answer() dismisses that alert before the next import.
    for (const auto& [name, path] : cases) {
        const std::size_t before = alerts.count();
        open.click("importButton");
        panels.answer(path);
        ASSERT_EQ(alerts.count(), before + 1) << name;
        EXPECT_EQ(alerts.last().title, "Warning");
        EXPECT_EQ(alerts.last().message, "Image error!") << name;
        alerts.answer();
        // After each refusal, the grid still holds the 128 × 32 picture with only (3, 3) black.
        EXPECT_EQ(open.edited().size(), QSize(128, 32)) << name;
        EXPECT_EQ(blackPixels(open.edited()), (Pixels{{3, 3}})) << name;
    }
    // The FIFO was never opened, either directly or through its link, so the import never waited
    // on a writer.
    EXPECT_FALSE(fifo.wasOpened());
    // The largest side that is taken, through a link as well.
    const std::size_t before = alerts.count();
    open.click("importButton");
    // A width of 1024 is the widest that is taken, and the link in front of it shows that a link
    // to a regular file is followed.
    const QString widest = writeBmp(folder, "widest.bmp", filled(1024, 2, Qt::white));
    panels.answer(link(widest.toStdString(), "link.bmp"));
    EXPECT_EQ(alerts.count(), before);
    EXPECT_EQ(open.edited().size(), QSize(1024, 2));

    // A file that cannot be written.
    open.click("exportButton");
    // The panel names a file inside a folder that does not exist, so the save fails with its own
    // message.
    panels.answer(folder.filePath("missing/0.bmp"));
    ASSERT_EQ(alerts.count(), before + 1);
    EXPECT_EQ(alerts.last().message, "Faild to save image");
}

// An export over a file the user has is written beside it and moved over it once complete: one that fails
// part-way (a full disk) leaves the user's file as it was, and nothing beside it.
TEST(DisplaySetViewController, AnExportThatFailsLeavesTheChosenFileAsItWas) {
    QTemporaryDir folder;
    const QString file = writeBmp(folder, "0.bmp", filled(20, 10, Qt::black));
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray users = before.readAll();
    before.close();

    AlertRecorder alerts;
    FilePanelResponder panels;
    OpenSheet open(pictureWith(128, 32, {{5, 6}}));
    {
        // Room for the user's small picture, not for the 128 x 32 one.
        const NolvaneTest::FileSizeLimit full(static_cast<rlim_t>(users.size()) + 1024);
        open.click("exportButton");
        panels.answer(file);
    }
    ASSERT_EQ(alerts.count(), 1U);
    EXPECT_EQ(alerts.last().message, "Faild to save image");
    alerts.answer();
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), users);
    // QDir::Hidden also lists dot-files, so a temporary file left beside the user's would show up
    // here.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"0.bmp"});

    // With room, the export replaces it.
    open.click("exportButton");
    panels.answer(file);
    EXPECT_EQ(alerts.count(), 1U);
    open.click("clearButton");
    open.click("importButton");
    panels.answer(file);
    // Re-importing the replaced file brings back exactly the exported pixel (5, 6), so the file
    // now holds the new picture.
    EXPECT_EQ(blackPixels(open.edited()), (Pixels{{5, 6}}));
}

namespace {

// A value of -1 marks a side where no ink has been seen yet; with count 0, the three sides stay
// -1.
struct Ink {
    int left = -1;
    int top = -1;
    int bottom = -1;
    std::size_t count = 0;
};

Ink inkOf(const NvCvImage& picture) {
    Ink ink;
    for (const auto& [column, row] : blackPixels(picture)) {
        // The set is ordered by column and then row, so the first pixel already has the smallest
        // column. The top still needs min, because rows are not ordered across columns; the bottom
        // starts from -1 and takes max.
        ink.left = ink.count == 0 ? column : std::min(ink.left, column);
        ink.top = ink.count == 0 ? row : std::min(ink.top, row);
        ink.bottom = std::max(ink.bottom, row);
        ++ink.count;
    }
    return ink;
}

} // namespace

TEST(DisplaySetViewController, CharacterModeRendersTheTextWhereThePositionButtonsMoveIt) {
    AlertRecorder alerts;
    OpenSheet open(pictureWith(128, 32, {{100, 20}}));
    QPlainTextEdit* text = open.sheet->charModeInputTextView();

    // Outside character mode the position and font buttons only say so, and the text cannot be typed.
    for (const char* name : {"positionRightButton", "positionOriginButton", "fontButton"}) {
        const std::size_t before = alerts.count();
        open.click(name);
        ASSERT_EQ(alerts.count(), before + 1) << name;
        EXPECT_EQ(alerts.last().message, "Only support on char mode!");
        alerts.answer();
    }
    EXPECT_EQ(open.sheet->charModePosition(), QPointF(0, 0));
    EXPECT_EQ(open.sheet->fontPanel(), nullptr);
    EXPECT_TRUE(text->isReadOnly());

    // Turning it on renders nothing yet.
    open.sheet->charModeCheckBox()->click();
    EXPECT_FALSE(text->isReadOnly());
    EXPECT_EQ(blackPixels(open.edited()), (Pixels{{100, 20}}));

    // Typing renders the text in place of the picture.
    QTest::keyClicks(text, "H");
    EXPECT_EQ(open.edited().size(), QSize(128, 32));
    const Ink origin = inkOf(open.edited());
    ASSERT_GT(origin.count, 0U);
    // The typed text replaces the picture rather than being drawn over it, so the old black pixel
    // at (100, 20) is now white.
    EXPECT_EQ(open.edited().pixelAt(100, 20), (std::array<std::uint8_t, 3>{255, 255, 255}));

    for (int press = 0; press < 3; ++press) {
        open.click("positionRightButton");
    }
    // Each press moves the position by one display pixel. Three presses give (3, 0), and the ink's
    // left edge moves right by 3.
    EXPECT_EQ(open.sheet->charModePosition(), QPointF(3, 0));
    EXPECT_EQ(inkOf(open.edited()).left, origin.left + 3);
    open.click("positionUpButton");
    EXPECT_EQ(inkOf(open.edited()).top, origin.top - 1);
    open.click("positionOriginButton");
    EXPECT_EQ(open.sheet->charModePosition(), QPointF(0, 0));
    EXPECT_EQ(inkOf(open.edited()).left, origin.left);
    EXPECT_EQ(inkOf(open.edited()).top, origin.top);
    open.click("positionDownButton");
    open.click("positionLeftButton");
    // Left and down each subtract 1, giving (-1, -1). Yet down moves the ink's top one row lower,
    // so the position's y grows upward while picture rows grow downward.
    EXPECT_EQ(open.sheet->charModePosition(), QPointF(-1, -1));
    EXPECT_EQ(inkOf(open.edited()).top, origin.top + 1);

    // Text pushed past the display's edge is cut off there.
    QTest::keyClicks(text, "HHH");
    const std::size_t inside = inkOf(open.edited()).count;
    // Twelve more presses to the left, from x = -1, push the four-character text partly past the
    // left edge. Less ink remains, but not none, and the picture keeps its 128 × 32 size.
    for (int press = 0; press < 12; ++press) {
        open.click("positionLeftButton");
    }
    EXPECT_EQ(open.edited().size(), QSize(128, 32));
    EXPECT_LT(inkOf(open.edited()).count, inside);
    EXPECT_GT(inkOf(open.edited()).count, 0U);
    // Forty presses upward move the text entirely above the 32-row display, so no ink is left.
    for (int press = 0; press < 40; ++press) {
        open.click("positionUpButton");
    }
    EXPECT_EQ(inkOf(open.edited()).count, 0U);
    EXPECT_EQ(open.edited().size(), QSize(128, 32));

    // Turning it off leaves the picture as it is.
    open.click("positionOriginButton");
    const Pixels rendered = blackPixels(open.edited());
    open.sheet->charModeCheckBox()->click();
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(blackPixels(open.edited()), rendered);
    // The three alerts are all from the disabled-button loop; nothing after it raised a warning.
    EXPECT_EQ(alerts.count(), 3U);
}

namespace {

// The cells that the editor's grid draws black, sampled in each cell's painted square.
Pixels gridBlack(EditableImageView* grid, QSize display) {
    // grab() renders the grid as it appears on screen. The sample is taken at the centre of each
    // cell's square, using the pen's pitch, which avoids the strip between cells.
    const QImage drawn = grid->grab().toImage();
    const int pitchX = grid->pen().pitchX();
    const int pitchY = grid->pen().pitchY();
    Pixels black;
    for (int row = 0; row < display.height(); ++row) {
        for (int column = 0; column < display.width(); ++column) {
            const QRgb cell = drawn.pixel(column * pitchX + pitchX / 2, row * pitchY + pitchY / 2);
            if (cell == qRgb(0, 0, 0)) {
                black.insert({column, row});
            } else {
                // Any cell the grid does not draw black must be drawn pure white; a grey there
                // fails the test.
                EXPECT_EQ(cell, qRgb(255, 255, 255)) << column << "," << row;
            }
        }
    }
    return black;
}

// Whether a picture holds only black and white.
bool blackAndWhite(const NvCvImage& picture) {
    // Returns false at the first pixel that is neither pure black nor pure white.
    for (int row = 0; row < picture.size().height(); ++row) {
        for (int column = 0; column < picture.size().width(); ++column) {
            const auto pixel = picture.pixelAt(column, row);
            if (pixel != std::array<std::uint8_t, 3>{0, 0, 0} &&
                pixel != std::array<std::uint8_t, 3>{255, 255, 255}) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Text is rendered smoothed, in greys; the one-bit display shows each grey pixel black. OK stores the
// picture as the device will show it, which is what the grid showed.
TEST(DisplaySetViewController, OkStoresTheRenderedTextAsTheGridShowsItAndTheDeviceGetsIt) {
    OpenSheet open;
    open.sheet->charModeCheckBox()->click();
    QTest::keyClicks(open.sheet->charModeInputTextView(), "NOLVANE");
    ASSERT_FALSE(blackAndWhite(open.edited())) << "the rendered text has no greys to show the point";
    // This packs the grey rendering as it stands. It is compared below with the packed stored
    // picture and with what the device generates for slot 0.
    const auto sent = ImageDrawUtils::packImage(open.edited(), 128, 32);
    ASSERT_TRUE(sent);
    const Pixels grid = gridBlack(open.sheet->editingImageView(), QSize(128, 32));
    // More than 50 black cells means the comparison below covers real text, not a nearly empty
    // grid.
    EXPECT_GT(grid.size(), 50U);

    open.click("commitButton");
    const auto stored = open.device->pictures()[0]->cvImage();
    ASSERT_NE(stored, nullptr);
    // After OK, the stored picture holds only black and white. Its black pixels must match the
    // grid's black cells one for one, and packing it must give the same bytes as packing the grey
    // original.
    EXPECT_TRUE(blackAndWhite(*stored));
    EXPECT_EQ(blackPixels(*stored), grid);
    EXPECT_EQ(ImageDrawUtils::packImage(*stored, 128, 32), sent);
    EXPECT_EQ(open.device->generateImageData(0), sent);
}

TEST(DisplaySetViewController, TheFontDialogSetsTheTextsFontInDisplayPixels) {
    OpenSheet open;
    open.sheet->charModeCheckBox()->click();
    QTest::keyClicks(open.sheet->charModeInputTextView(), "H");
    const Ink small = inkOf(open.edited());

    // The dialog is created on demand, shown over the sheet as its child, and starts from the
    // text's pixel size read as a point size.
    open.click("fontButton");
    QFontDialog* dialog = open.sheet->fontPanel();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->parentWidget(), open.sheet);
    EXPECT_EQ(dialog->currentFont().pointSize(), open.sheet->charModeInputTextView()->font().pixelSize());
    QFont large = dialog->currentFont();
    large.setPointSize(24);
    dialog->setCurrentFont(large);
    dialog->accept();
    // Accepting the dialog sets the text's pixel size to the chosen point size, 24. The rendered
    // "H" then gets taller than it was at the first size.
    EXPECT_EQ(open.sheet->charModeInputTextView()->font().pixelSize(), dialog->selectedFont().pointSize());
    EXPECT_GT(open.sheet->charModeInputTextView()->font().pixelSize(), 12);
    const Ink larger = inkOf(open.edited());
    EXPECT_GT(larger.bottom - larger.top, small.bottom - small.top);
}
