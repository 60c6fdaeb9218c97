// The Display tab of the customisation page: its rows, and the model's default pictures put into slots and
// written to the device.
#include "CustomizePage.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "Window/ScaledRun.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

namespace AppTest {
namespace {

namespace fs = std::filesystem;

class DisplayTabTest : public CustomizeTest {
protected:
    Nolvane::TableView* table() const { return displayTab()->mainTableView(); }
    Nolvane::DisplayTableCellView* row(int index) const {
        return qobject_cast<Nolvane::DisplayTableCellView*>(table()->cellView(index));
    }
    std::vector<QPointer<QWidget>> cells() const {
        std::vector<QPointer<QWidget>> all;
        for (int index = 0; index < table()->numberOfRows(); ++index) {
            all.emplace_back(table()->cellView(index));
        }
        return all;
    }

    // The model's default picture of slot `slot` (counted from 0) in the working folder.
    static fs::path defaultPicture(int slot) {
        const auto root = NvKit::PathUtils::defaultUiRootPath();
        EXPECT_TRUE(root);
        const fs::path folder = *root / "257"; // the emulated device's model id
        fs::create_directories(folder);
        return folder / QString::asprintf("%02d.bmp", slot + 1).toStdString();
    }

    QTemporaryDir caches;
    const Plinthkit::Override<std::optional<fs::path>> cachesOverride =
        NvKit::PathUtils::cachesFolderOverride().overrideWith(fs::path(caches.path().toStdString()));
};

TEST_F(DisplayTabTest, TheRowsAreTheSlotsAtTheDisplaysSize) {
    struct Case {
        const char* name;
        int displayHeight; // 0: no device
        int slotCount;
        int rowHeight;
        QSize pictureArea;
    };
    for (const Case& c :
         {Case{"no device", 0, 1, 62, {130, 34}}, Case{"128 x 32, twelve slots", 32, 12, 62, {130, 34}},
          Case{"128 x 64, three slots", 64, 3, 94, {130, 66}}}) {
        SCOPED_TRACE(c.name);
        emptyRegistry();
        settle();
        const std::size_t alertsBefore = alerts.count();
        std::optional<CustomizableDevice> device;
        if (c.displayHeight > 0) {
            device = CustomizableDevice::make(customizable, c.displayHeight, c.slotCount);
            plug(device->emulator);
        }
        freshPage();
        untilIdle();
        EXPECT_EQ(alerts.count(), alertsBefore);
        ASSERT_EQ(table()->numberOfRows(), c.slotCount);
        for (int index = 0; index < c.slotCount; ++index) {
            const QString title = device ? QString::asprintf("%02d.Picture %d", index + 1, index + 1)
                                         : QStringLiteral("00.No device");
            ASSERT_NE(row(index), nullptr);
            EXPECT_EQ(row(index)->titleLabel()->text(), title);
            EXPECT_EQ(table()->rowView(index)->height(), c.rowHeight);
            EXPECT_EQ(row(index)->displayImageView()->size(), c.pictureArea);
            EXPECT_EQ(row(index)->index(), index);
        }
        if (device) {
            // The picture of a slot is the device's own: the pattern differs from slot to slot.
            EXPECT_FALSE(row(0)->displayImageView()->pixmap().isNull());
            EXPECT_NE(row(0)->displayImageView()->pixmap().toImage(),
                      row(c.slotCount - 1)->displayImageView()->pixmap().toImage());
            unplug(device->emulator);
            untilIdle();
        } else {
            // Without a device both buttons say so.
            row(0)->editButton()->click();
            EXPECT_EQ(alerts.lastShown(), noDevice);
            row(0)->defaultButton()->click();
            EXPECT_EQ(alerts.lastShown(), noDevice);
            EXPECT_EQ(alerts.count(), alertsBefore + 2);
            EXPECT_EQ(displayTab()->displaySetViewController(), nullptr);
        }
    }
}

// How a row shows a checked 128 x 32 picture on this screen: the side of the square of screen pixels
// that each picture pixel takes, after checking that every square is its pixel's pure black or white.
int shownPixelSide() {
    QImage checked(128, 32, QImage::Format_RGB32);
    for (int y = 0; y < checked.height(); ++y) {
        for (int x = 0; x < checked.width(); ++x) {
            checked.setPixel(x, y, (x + y) % 2 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        }
    }
    NvKit::DisplayItem item(1, QStringLiteral("Picture 1"));
    item.setCvImage(NvKit::NvCvImage::fromImage(checked));
    Nolvane::DisplayTableCellView cell;
    cell.config(item, 0, checked.size());
    cell.show();
    const QImage shown = cell.displayImageView()->grab().toImage();
    // The black pixels at the corners bound the picture.
    QRect bounds;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) == qRgb(0, 0, 0)) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    const int side = bounds.width() / checked.width();
    EXPECT_GE(side, 1);
    EXPECT_EQ(bounds.width(), checked.width() * side);
    EXPECT_EQ(bounds.height(), checked.height() * side);
    for (int y = 0; y < bounds.height() && side >= 1; ++y) {
        for (int x = 0; x < bounds.width(); ++x) {
            const QRgb expected = checked.pixel(x / side, y / side);
            const QRgb seen = shown.pixel(bounds.left() + x, bounds.top() + y);
            if (seen != expected) {
                ADD_FAILURE() << "screen pixel " << x << "," << y << " is "
                              << QColor(seen).name().toStdString();
                return side;
            }
        }
    }
    return side;
}

// A picture is shown as its pixels on any screen: on a scaled one each pixel is a square of whole screen
// pixels, as large as fits the row's picture area, never a smoothed grey.
TEST(DisplayRow, ShowsThePictureByWholePixelsAtEveryScale) {
    if (TestSupport::inScaledRun()) {
        TestSupport::reportFromScaledRun(QByteArray::number(shownPixelSide()));
        return;
    }
    EXPECT_EQ(shownPixelSide(), 1);
    for (const auto& [scale, side] : {std::pair{"2", "2"}, std::pair{"1.5", "1"}, std::pair{"3", "3"}}) {
        SCOPED_TRACE(scale);
        EXPECT_EQ(TestSupport::runAtScale(QString::fromLatin1(scale)), QByteArray(side));
    }
}

TEST_F(DisplayTabTest, DefaultPutsTheModelsPictureIntoItsSlotAndOnlyAReadablePictureIsTaken) {
    constexpr int withPicture = 3;
    constexpr int damaged = 4;
    constexpr int without = 6;
    // White, with a black block.
    QImage picture(CustomizableDevice::width, 32, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QRect block(10, 4, 20, 9);
    for (int y = block.top(); y <= block.bottom(); ++y) {
        for (int x = block.left(); x <= block.right(); ++x) {
            picture.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    ASSERT_TRUE(picture.save(QString::fromStdString(defaultPicture(withPicture).string()), "BMP"));
    QFile file(QString::fromStdString(defaultPicture(damaged).string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BM no picture in here");
    file.close();

    const CustomizableDevice device = plugCustomizable();
    freshPage();
    untilIdle();
    const Bytes before = device.pictureStream();
    std::vector<QPointer<QWidget>> drawn = cells();
    const QImage damagedShown = row(damaged)->displayImageView()->pixmap().toImage();

    row(withPicture)->defaultButton()->click();
    flushDeletes();
    EXPECT_EQ(alerts.count(), 0u);
    for (int index = 0; index < table()->numberOfRows(); ++index) {
        EXPECT_EQ(drawn[static_cast<std::size_t>(index)].isNull(), index == withPicture)
            << "only its row anew";
    }
    const QImage shown = row(withPicture)->displayImageView()->pixmap().toImage();
    EXPECT_TRUE(isDark(shown, 10, 4));
    EXPECT_TRUE(isDark(shown, 29, 12));
    EXPECT_FALSE(isDark(shown, 9, 4));
    EXPECT_FALSE(isDark(shown, 30, 13));

    // A file that is no picture, and a slot without one: the slot keeps what it shows.
    drawn = cells();
    row(damaged)->defaultButton()->click();
    EXPECT_EQ(alerts.lastShown(),
              std::make_pair(QString("Warning"), QString("Sorry, the default picture could not be read.")));
    row(without)->defaultButton()->click();
    EXPECT_EQ(
        alerts.lastShown(),
        std::make_pair(QString("Warning"), QString("Sorry, current device not supporte this operation.")));
    EXPECT_EQ(alerts.count(), 2u);
    flushDeletes();
    for (const auto& cell : drawn) {
        EXPECT_FALSE(cell.isNull()) << "nothing drawn anew";
    }
    EXPECT_EQ(row(damaged)->displayImageView()->pixmap().toImage(), damagedShown);

    // The write sends the default picture into its slot, and every other slot as it was.
    write();
    EXPECT_EQ(alerts.count(), 2u);
    Bytes expected = before;
    const std::size_t slotBytes = CustomizableDevice::bytesPerPicture(32);
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(withPicture * slotBytes), slotBytes, 0);
    for (int y = block.top(); y <= block.bottom(); ++y) {
        for (int x = block.left(); x <= block.right(); ++x) {
            const auto [byte, bit] = device.bitOf(withPicture, x, y);
            expected[byte] |= bit;
        }
    }
    EXPECT_EQ(device.pictureStream(), expected);
}

// Text typed in the editor's character mode is rendered smoothed; after OK the slot, its row's picture and
// the device hold the same one-bit pixels, those the editor's grid showed.
TEST_F(DisplayTabTest, TextTypedInTheEditorIsShownAsTheDeviceGetsIt) {
    constexpr int slot = 2;
    const CustomizableDevice device = plugCustomizable();
    freshPage();
    untilIdle();
    row(slot)->editButton()->click();
    NvKit::DisplaySetViewController* sheet = displayTab()->displaySetViewController();
    ASSERT_NE(sheet, nullptr);
    sheet->charModeCheckBox()->click();
    QTest::keyClicks(sheet->charModeInputTextView(), "NOLVANE");
    NvKit::EditableImageView* grid = sheet->editingImageView();
    const QImage gridShown = grid->grab().toImage();
    const int pitch = grid->pen().pitchX();
    sheet->findChild<QAbstractButton*>(QStringLiteral("commitButton"))->click();
    flushDeletes();
    const QImage thumbnail = row(slot)->displayImageView()->pixmap().toImage();
    const auto picture = NvKit::NvDeviceList::currentDevice()->pictures()[slot]->cvImage();
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(thumbnail.size(), QSize(CustomizableDevice::width, 32));
    write();
    EXPECT_EQ(alerts.count(), 0u);
    const Bytes written = device.pictureStream();

    std::size_t ink = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < CustomizableDevice::width; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            const auto [byte, bit] = device.bitOf(slot, x, y);
            const bool sent = (written[byte] & bit) != 0;
            ink += sent ? 1 : 0;
            EXPECT_EQ(thumbnail.pixelColor(x, y).name().toStdString(), sent ? "#000000" : "#ffffff");
            const std::uint8_t level = sent ? 0 : 255;
            EXPECT_EQ(picture->pixelAt(x, y), (std::array<std::uint8_t, 3>{level, level, level}));
            EXPECT_EQ(isDark(gridShown, x * pitch + pitch / 2, y * pitch + pitch / 2), sent);
            if (HasFailure()) {
                return; // one pixel says it; the rest would repeat it
            }
        }
    }
    EXPECT_GT(ink, 50u) << "the text was written";
}

} // namespace
} // namespace AppTest
