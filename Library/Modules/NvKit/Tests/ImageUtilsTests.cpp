/*
 * These tests exercise the picture helpers. ImageDrawUtils paints into a new transparent picture
 * through a callback. ImageUtils resizes pictures, lists their pixels and writes BMP files. The
 * BMP writer depends on NvDeviceList's process-wide current device, and that device's display size
 * decides the written picture's size. The BMP test therefore empties the device list before it
 * starts and again when it ends, so tests that run after it find no current device.
 */
#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "NvKit/Source/Utils/ImageDrawUtils.h"
#include "NvKit/Source/Utils/ImageUtils.h"
#include "Support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace NvKit;

namespace {

// ARGB32 keeps an alpha channel, so a translucent pixel set later keeps its alpha of 100 through
// the resize.
QImage picture(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Gives an empty array when the file cannot be opened, so before-and-after comparisons still work
// without a file.
QByteArray contents(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

} // namespace

TEST(ImageDrawUtils, DrawingIntoANewPictureStartsClearAndRefusesSizesNoPictureCanHave) {
    // Counts callback runs. It is still 1 after the refused sizes below, which shows the callback
    // never runs for a size that is refused.
    int calls = 0;
    const QImage drawn =
        ImageDrawUtils::drawImageInGraphicsContext(QSizeF(128.9, 32), [&](QPainter& painter) {
            ++calls;
            painter.fillRect(QRect(0, 0, 2, 1), QColor(10, 20, 30));
        });
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(drawn.size(), QSize(128, 32));
    EXPECT_TRUE(drawn.hasAlphaChannel());
    EXPECT_EQ(drawn.pixel(1, 0), qRgb(10, 20, 30));
    // Pixels the callback never painted have alpha 0, so the picture starts fully transparent.
    EXPECT_EQ(qAlpha(drawn.pixel(2, 0)), 0);
    EXPECT_EQ(qAlpha(drawn.pixel(127, 31)), 0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each size here either has a side under one whole pixel, a side over 1024, a negative side or
    // a NaN side; each gives a null picture.
    for (const QSizeF size :
         {QSizeF(0, 32), QSizeF(128, 0.5), QSizeF(1025, 1), QSizeF(-3, 4), QSizeF(nan, 4)}) {
        EXPECT_TRUE(ImageDrawUtils::drawImageInGraphicsContext(size, [&](QPainter&) { ++calls; }).isNull())
            << size.width() << " x " << size.height();
    }
    EXPECT_EQ(calls, 1);
    // Exactly 1024 is still accepted, and an empty callback still yields a picture.
    EXPECT_EQ(ImageDrawUtils::drawImageInGraphicsContext(QSizeF(1024, 1), {}).width(), 1024);
}

TEST(ImageUtils, ResizingCopiesThePixelsWithoutSmoothingOrGivesTheImageItself) {
    QImage image = picture(2, 1, Qt::white);
    image.setPixelColor(0, 0, Qt::black);
    image.setPixelColor(1, 0, QColor(0, 0, 255, 100));

    // Doubling 2 by 1 to 4 by 2 turns each source pixel into a 2 by 2 block: columns 0 and 1 are
    // black and columns 2 and 3 are the translucent blue.
    const QImage larger = ImageUtils::resizeImage(image, 4, 2);
    ASSERT_EQ(ImageUtils::getRealSize(larger), QSize(4, 2));
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 4; ++column) {
            const QColor expected = column < 2 ? QColor(Qt::black) : QColor(0, 0, 255, 100);
            const QColor found = larger.pixelColor(column, row);
            // An exact alpha and a red of 0 in every pixel show that neighbouring colours were not
            // blended; blue may differ by up to 2.
            EXPECT_EQ(found.alpha(), expected.alpha()) << column << ", " << row;
            EXPECT_NEAR(found.blue(), expected.blue(), 2) << column << ", " << row;
            EXPECT_EQ(found.red(), 0);
        }
    }
    // A zero, negative or over-1024 target size returns the input picture unchanged instead of a
    // null picture.
    for (const QSize size : {QSize(0, 2), QSize(4, -1), QSize(1025, 2)}) {
        EXPECT_EQ(ImageUtils::resizeImage(image, size.width(), size.height()), image) << size.width();
    }
    // A null picture reports 0 by 0 rather than failing.
    EXPECT_EQ(ImageUtils::getRealSize(QImage()), QSize(0, 0));
    EXPECT_EQ(ImageUtils::getRealSize(picture(20, 10, Qt::white)), QSize(20, 10));
}

TEST(ImageUtils, PixelDataGivesEveryPixelWithItsPlaceAndColour) {
    QImage image = picture(3, 2, Qt::white);
    image.setPixelColor(2, 0, QColor(255, 0, 0, 128));
    image.setPixelColor(0, 1, QColor(1, 2, 3));
    // The outer vector is rows (y) and the inner one is columns (x), so a 3 by 2 picture gives 2
    // rows of 3 pixels.
    const auto rows = ImageUtils::pixelData(image);
    ASSERT_EQ(rows.size(), 2U);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3U);
    }
    const Pixel& translucent = rows[0][2];
    EXPECT_EQ(translucent.row, 0);
    EXPECT_EQ(translucent.col, 2);
    // Components are on the 0 to 255 scale and are printed with at least one decimal place.
    EXPECT_EQ(translucent.description(), "RGBA(255.0, 0.0, 0.0, 128.0)");
    EXPECT_EQ(rows[1][0].description(), "RGBA(1.0, 2.0, 3.0, 255.0)");
    EXPECT_EQ(rows[1][0].row, 1);
    EXPECT_EQ(rows[1][0].col, 0);
    EXPECT_EQ(rows[1][2].description(), "RGBA(255.0, 255.0, 255.0, 255.0)");
    EXPECT_TRUE(ImageUtils::pixelData(QImage()).empty());

    // The colour is the components over 255; setting one takes its components on the same scale.
    Pixel pixel(255, 0, 51, 255, 4, 5);
    EXPECT_EQ(pixel.color(), QColor(255, 0, 51));
    // The float components are multiplied by 255: 0.5 gives 127.5 and 0.25 gives 63.75. Row and
    // column are left untouched.
    pixel.setColor(QColor::fromRgbF(0.5f, 1.0f, 0.0f, 0.25f));
    EXPECT_NEAR(pixel.r, 127.5f, 0.01f);
    EXPECT_FLOAT_EQ(pixel.g, 255.0f);
    EXPECT_FLOAT_EQ(pixel.b, 0.0f);
    EXPECT_NEAR(pixel.a, 63.75f, 0.01f);
    EXPECT_EQ(pixel.row, 4);
    EXPECT_EQ(pixel.col, 5);
    // Setting the fields directly bypasses any scaling. The description prints 0.25 as it is and
    // whole values with ".0".
    pixel.r = 127.5f;
    pixel.a = 0.25f;
    EXPECT_EQ(pixel.description(), "RGBA(127.5, 255.0, 0.0, 0.25)");
}

// A BMP of the current device's display size, written through the same safe write as the editor's export;
// nothing without a current device.
TEST(ImageUtils, WriteBmpWritesAPictureOfTheDisplaySizeOnlyWithACurrentDevice) {
    // The temporary folder and everything in it are removed when the test ends.
    QTemporaryDir folder;
    const QString file = folder.filePath("picture.bmp");
    QImage image = picture(20, 10, Qt::white);
    image.setPixelColor(0, 0, Qt::black);
    // Called with an empty set, this leaves no current device, as the next line checks.
    NvDeviceList::removeUnconecteHidDevice({});
    ASSERT_EQ(NvDeviceList::currentDevice(), nullptr);
    // With no current device the write fails and creates no file.
    EXPECT_FALSE(ImageUtils::writeBmp(image, file));
    EXPECT_FALSE(QFile::exists(file));

    // The added device becomes the current one. Its 128 by 32 display size is what the written
    // picture must match.
    ASSERT_TRUE(NvDeviceList::add(std::make_shared<NvStHidDevice>(
        nullptr, NvDeviceState::app, 7, QStringLiteral("1-2:1.0"), QSizeF(128, 32), QStringLiteral("EMU-1"),
        QStringLiteral("Emulated"), 0, HidDeviceType::stHid, NvDeviceFunction::allFalse(),
        NvDeviceMaxMinParameter::defaultValue())));
    ASSERT_TRUE(ImageUtils::writeBmp(image, file));
    QImageReader written(file);
    EXPECT_EQ(written.format(), "bmp");
    const QImage read = written.read();
    // The written picture takes the display's size, not the 20 by 10 of the input.
    ASSERT_EQ(read.size(), QSize(128, 32));
    EXPECT_EQ(read.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(read.pixel(127, 31), qRgb(255, 255, 255));

    // One of the display's own size is written as it is.
    QImage exact = picture(128, 32, Qt::white);
    exact.setPixelColor(100, 20, Qt::black);
    ASSERT_TRUE(ImageUtils::writeBmp(exact, file));
    const QImage again(file);
    EXPECT_EQ(again.pixel(100, 20), qRgb(0, 0, 0));
    EXPECT_EQ(again.pixel(0, 0), qRgb(255, 255, 255));

    // A write that fails part-way leaves the file as it was.
    const QByteArray before = contents(file);
    {
        // The limit holds only inside these braces, so the write fails part-way and the later
        // checks run without it.
        const NolvaneTest::FileSizeLimit full(1024);
        EXPECT_FALSE(ImageUtils::writeBmp(image, file));
    }
    EXPECT_EQ(contents(file), before);
    // Hidden files are listed too, so no temporary file from the failed write is left beside the
    // picture.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"picture.bmp"});
    // A path whose folder does not exist is refused.
    EXPECT_FALSE(ImageUtils::writeBmp(image, folder.filePath("missing/picture.bmp")));

    // The device list is process-wide, so it is emptied again for the tests that follow.
    NvDeviceList::removeUnconecteHidDevice({});
    EXPECT_EQ(NvDeviceList::currentDevice(), nullptr);
}
