/*
 * Tests the picture code behind a small monochrome display. `packImage` turns a picture into
 * page-packed bytes, `drawImage` turns bytes back into a black-and-white QImage, and `oneBitImage`
 * makes the black-and-white picture the editor keeps. In the packed form, byte page × width +
 * column holds rows 8 × page to 8 × page + 7 of one column, with the lowest bit on top. The tests
 * build expected bytes by hand this way and compare the decoded cells with the cells that were
 * darkened. Further tests cover NvCvImage pixel access, conversions from OpenCV matrices and Qt
 * images, file reading and writing, BMP header caps, late loading of the file codecs and a
 * DisplayItem slot.
 */
#include "NvKit/Source/Model/Customize/DisplayItem.h"
#include "NvKit/Source/Model/Customize/NvCvImage.h"
#include "NvKit/Source/Utils/CvImageConverter.h"
#include "NvKit/Source/Utils/ImageDrawUtils.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using namespace NvKit;
using Plinthkit::Bytes;

namespace {

using Cell = std::pair<int, int>; // column, row

// A white picture with the given cells black. The matrix is built in OpenCV's blue-green-red order, as
// a file read delivers it.
std::shared_ptr<NvCvImage> picture(int width, int height, const std::set<Cell>& dark = {}, int light = 255) {
    // Every channel starts at `light`. With the default of 255, each unlisted pixel packs as a
    // zero bit; any lower value makes every pixel dark, as DisplayOf128By32 checks with 254.
    cv::Mat bgr(height, width, CV_8UC3, cv::Scalar(light, light, light));
    for (const auto& [column, row] : dark) {
        // at() takes the row first, so the cell's pair is swapped here. Black is 0 in all three
        // channels, whatever their order.
        bgr.at<cv::Vec3b>(row, column) = cv::Vec3b(0, 0, 0);
    }
    return NvCvImage::fromMat(bgr);
}

// Collects the pure black cells. As a side check, it fails the current test for any pixel that is
// neither pure black nor pure white, so every caller also checks that the picture holds two
// colours only.
std::set<Cell> darkCells(const QImage& image) {
    std::set<Cell> cells;
    for (int row = 0; row < image.height(); ++row) {
        for (int column = 0; column < image.width(); ++column) {
            const QRgb pixel = image.pixel(column, row);
            if (pixel == qRgb(0, 0, 0)) {
                cells.insert({column, row});
            } else {
                EXPECT_EQ(pixel, qRgb(255, 255, 255)) << column << "," << row;
            }
        }
    }
    return cells;
}

// Unwraps the checked read, so callers use it only for cells inside the picture. The three values
// come back in red-green-blue order.
std::array<std::uint8_t, 3> at(const NvCvImage& image, int column, int row) {
    return image.pixelAt(column, row).value();
}

} // namespace

// A 10 x 12 display: pages 0 and 1, the second only half used; columns 5 to 9 of rows 8 to 11 lie in
// no byte (10 * 12 / 8 = 15 bytes).
TEST(PagePackedPicture, SmallPictureByHand) {
    // Trace of the layout. (2, 3) is page 0, so byte 2, bit 3, which gives 0x08. (3, 8) is page 1,
    // so byte 10 + 3 = 13, bit 0. (4, 11) is byte 14, bit 3. (7, 9) would be byte 10 + 7 = 17,
    // past the 15 bytes.
    const std::set<Cell> dark{{0, 0}, {2, 3}, {9, 7}, {3, 8}, {4, 11}, {7, 9}};
    const auto image = picture(10, 12, dark);
    ASSERT_TRUE(image);

    Bytes expected(15, 0);
    expected[0] = 0x01;  // column 0, row 0
    expected[2] = 0x08;  // column 2, row 3
    expected[9] = 0x80;  // column 9, row 7
    expected[13] = 0x01; // column 3, row 8
    expected[14] = 0x08; // column 4, row 11; (7, 9) is in no byte
    EXPECT_EQ(ImageDrawUtils::packImage(*image, 10, 12), expected);

    // Decoding the same bytes must return every dark cell except the one with no byte. darkCells
    // also checks that everything else decodes white.
    std::set<Cell> decodable = dark;
    decodable.erase({7, 9});
    EXPECT_EQ(darkCells(ImageDrawUtils::drawImage(expected, QSizeF(10, 12))), decodable);
}

TEST(PagePackedPicture, DisplayOf128By32) {
    // Each case is one dark cell, the only byte it should set and that byte's value. For example,
    // (5, 31) is page 3, so byte 3 × 128 + 5 = 389, and bit 31 − 24 = 7 gives 0x80.
    const struct {
        Cell cell;
        std::size_t byte;
        std::uint8_t value;
    } cases[] = {
        {{0, 0}, 0, 0x01},   {{0, 7}, 0, 0x80},    {{127, 0}, 127, 0x01},
        {{0, 8}, 128, 0x01}, {{5, 31}, 389, 0x80}, {{127, 31}, 511, 0x80},
    };
    for (const auto& c : cases) {
        const auto data = ImageDrawUtils::packImage(*picture(128, 32, {c.cell}), 128, 32);
        ASSERT_TRUE(data);
        Bytes expected(512, 0);
        expected[c.byte] = c.value;
        EXPECT_EQ(*data, expected) << c.cell.first << "," << c.cell.second;
        // Round trip: decoding the bytes at the same size must give back exactly the one cell.
        EXPECT_EQ(darkCells(ImageDrawUtils::drawImage(*data, QSizeF(128, 32))), std::set<Cell>{c.cell});
    }
    EXPECT_EQ(ImageDrawUtils::packImage(*picture(128, 32), 128, 32), Bytes(512, 0x00));
    // Only 255 is light: a grey of 254 is dark.
    EXPECT_EQ(ImageDrawUtils::packImage(*picture(128, 32, {}, 254), 128, 32), Bytes(512, 0xFF));
    // Twice the height means twice the pages: 128 × 64 / 8 = 1024 bytes.
    EXPECT_EQ(ImageDrawUtils::packImage(*picture(128, 64), 128, 64)->size(), 1024u);
}

TEST(PagePackedPicture, EncoderSizes) {
    const auto small = picture(4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {0, 3}});
    // Pixels past a picture smaller than the display are light.
    Bytes expected(8, 0);
    // (0, 0) and (0, 3) share column 0 of page 0, so bits 0 and 3 add to 0x09. The diagonal sets
    // bits 1, 2 and 3 in bytes 1 to 3. Bytes 4 to 7 cover columns past the picture and stay zero.
    expected[0] = 0x09;
    expected[1] = 0x02;
    expected[2] = 0x04;
    expected[3] = 0x08;
    EXPECT_EQ(ImageDrawUtils::packImage(*small, 8, 8), expected);
    // 2 x 9: 18 / 8 = 2 bytes, row 8 has no place.
    EXPECT_EQ(ImageDrawUtils::packImage(*picture(2, 9, {{1, 0}, {0, 8}}), 2, 9), (Bytes{0x00, 0x01}));
    // 2 × 3 / 8 rounds down to 0, so a display too small for one byte packs to an empty but
    // present result, as does 0 × 0.
    EXPECT_EQ(ImageDrawUtils::packImage(*small, 2, 3), Bytes{});
    EXPECT_EQ(ImageDrawUtils::packImage(*small, 0, 0), Bytes{});
    // A negative side or a side of 1025 gives no result at all, unlike the empty results above.
    EXPECT_FALSE(ImageDrawUtils::packImage(*small, -1, 8));
    EXPECT_FALSE(ImageDrawUtils::packImage(*small, 8, 1025));
}

TEST(PagePackedPicture, DecoderTakesWhatItIsGiven) {
    Bytes data(512, 0);
    data[0] = 0x01;
    // Expected dark cells: bit 0 of byte 0 is (0, 0). Byte 300 is page 300 / 128 = 2 and column
    // 300 − 256 = 44, and 0xFF darkens its rows 16 to 23. That makes nine cells in all.
    data[300] = 0xFF;
    // Short data: only the pixels its bytes reach are painted.
    EXPECT_EQ(darkCells(ImageDrawUtils::drawImage(Plinthkit::ByteView(data).first(1), QSizeF(128, 32))),
              (std::set<Cell>{{0, 0}}));
    // A slice of a larger buffer decodes like the same bytes on their own; bytes past the last page are
    // ignored.
    Bytes larger(3 + data.size() + 64, 0xFF);
    // The copy sits between 3 leading and 64 trailing 0xFF bytes. Any read outside the slice, or
    // past page 3, would add dark cells and break the equality.
    std::copy(data.begin(), data.end(), larger.begin() + 3);
    const QImage whole = ImageDrawUtils::drawImage(data, QSizeF(128, 32));
    EXPECT_EQ(ImageDrawUtils::drawImage(Plinthkit::ByteView(larger).subspan(3), QSizeF(128, 32)), whole);
    EXPECT_EQ(darkCells(whole).size(), 9u);
    // Sides are truncated.
    EXPECT_EQ(ImageDrawUtils::drawImage(data, QSizeF(128.9, 32.5)), whole);

    // Each size below must give a null image: a zero side, a negative side, NaN, infinity, a side
    // of 1025, and sides far beyond any int.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const QSizeF size : {QSizeF(0, 32), QSizeF(128, -1), QSizeF(nan, 32), QSizeF(128, infinity),
                              QSizeF(1025, 32), QSizeF(1e300, 1e300)}) {
        EXPECT_TRUE(ImageDrawUtils::drawImage(data, size).isNull()) << size.width() << "x" << size.height();
    }
}

// The picture that the editor stores: black and white only, and packed it gives the same bytes as the
// picture it came from, so what is shown of it is what the device gets.
TEST(PagePackedPicture, OneBitImageIsWhatTheEncoderSends) {
    // Greys as smoothed text has them, mixed colours, and the picture larger than the display.
    const std::vector<cv::Vec3b> shades{{255, 255, 255}, {254, 254, 254}, {128, 128, 128}, {1, 1, 1},
                                        {0, 0, 0},       {255, 0, 255},   {0, 255, 0},     {255, 255, 254}};
    // Pixel (column, row) takes shade (3 × row + column) mod 8, so (0, 0) is 255 white and (1, 0)
    // is the 254 grey. The 20 × 11 picture still fits in the 16 rows of two pages.
    cv::Mat rgb(11, 20, CV_8UC3);
    for (int row = 0; row < rgb.rows; ++row) {
        for (int column = 0; column < rgb.cols; ++column) {
            rgb.at<cv::Vec3b>(row, column) =
                shades[static_cast<std::size_t>(row * 3 + column) % shades.size()];
        }
    }
    const auto source = NvCvImage::fromMat(rgb);
    ASSERT_TRUE(source);
    const auto judged = ImageDrawUtils::oneBitImage(*source);
    ASSERT_TRUE(judged);
    // A new picture is returned and the source keeps its greys, so the packs below compare two
    // different pictures.
    EXPECT_NE(judged, source);
    EXPECT_EQ(judged->size(), source->size());

    // Every pixel of it is packed: 20 x 16 holds rows 0 to 15.
    const auto bytes = ImageDrawUtils::packImage(*source, 20, 16);
    ASSERT_TRUE(bytes);
    // Both pictures must pack to the same 40 bytes (20 × 16 / 8). Judging changes colours but
    // never which pixels pack dark.
    EXPECT_EQ(ImageDrawUtils::packImage(*judged, 20, 16), bytes);
    const std::set<Cell> sent = darkCells(ImageDrawUtils::drawImage(*bytes, QSizeF(20, 16)));
    // Run on the judged picture, darkCells also fails the test for any grey or coloured pixel
    // left. The decoded rows 11 to 15 are white, so the two sets can be equal.
    EXPECT_EQ(darkCells(judged->image()), sent);
    EXPECT_EQ(at(*judged, 1, 0), (std::array<std::uint8_t, 3>{0, 0, 0})) << "254 is dark";
    EXPECT_EQ(at(*judged, 0, 0), (std::array<std::uint8_t, 3>{255, 255, 255}));
    // A smaller display gets the same bytes of either.
    EXPECT_EQ(ImageDrawUtils::packImage(*judged, 8, 8), ImageDrawUtils::packImage(*source, 8, 8));
    // Judged again, nothing changes.
    EXPECT_EQ(darkCells(ImageDrawUtils::oneBitImage(*judged)->image()), sent);
}

TEST(NvCvImage, PixelAccessIsCheckedAndPure) {
    const auto image = picture(3, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(3, 2));
    // Coordinates are truncated: (1.7, 0.2) writes the pixel at column 1, row 0.
    ASSERT_TRUE(image->setPixelColorAt(QPointF(1.7, 0.2), QColor(255, 0, 255)));
    EXPECT_EQ(image->getPixelColorAt(QPointF(1, 0)), QColor(255, 0, 255));
    ASSERT_TRUE(image->setPixelColorAt(QPointF(2, 1), QColor(254, 255, 1)));
    EXPECT_EQ(at(*image, 2, 1), (std::array<std::uint8_t, 3>{254, 255, 1}));
    // getPixelColorAt reduces each channel to 0 or 255, so the stored 254, 255, 1 reads as 0, 255,
    // 0. pixelAt, above, returns the stored value unchanged.
    EXPECT_EQ(image->getPixelColorAt(QPointF(2, 1)), QColor(0, 255, 0));

    // Outside the picture: reads are light, writes change nothing.
    for (const QPointF point : {QPointF(3, 0), QPointF(0, 2), QPointF(-0.5, 0), QPointF(0, -1),
                                QPointF(std::numeric_limits<double>::quiet_NaN(), 0), QPointF(1e300, 0)}) {
        // −0.5 counts as outside rather than truncating to column 0. NaN and 1e300 are treated
        // like any other point off the picture.
        EXPECT_EQ(image->getPixelColorAt(point), QColor(255, 255, 255));
        EXPECT_FALSE(image->setPixelColorAt(point, QColor(0, 0, 0)));
    }
    // Off the picture, pixelAt gives no value, where getPixelColorAt gives white.
    EXPECT_FALSE(image->pixelAt(3, 0));
    EXPECT_FALSE(image->pixelAt(0, -1));

    // The matrix header shares the pixels.
    image->imgMat().at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 0, 0);
    // A caller that writes into the matrix returned by imgMat() changes the picture itself, not a
    // copy.
    EXPECT_EQ(image->getPixelColorAt(QPointF(0, 0)), QColor(0, 0, 0));
}

TEST(NvCvImage, MatrixConversionsAndCopies) {
    // A 1 × 1 matrix in blue-green-red order. pixelAt reports red-green-blue, so it reads {30, 20,
    // 10}.
    cv::Mat bgr(1, 1, CV_8UC3, cv::Scalar(10, 20, 30));
    const auto colour = NvCvImage::fromMat(bgr);
    ASSERT_TRUE(colour);
    EXPECT_EQ(at(*colour, 0, 0), (std::array<std::uint8_t, 3>{30, 20, 10}));

    // copy() gives separate pixels: writing to the copy leaves the source at its old colour.
    const auto copy = colour->copy();
    EXPECT_EQ(at(*copy, 0, 0), (std::array<std::uint8_t, 3>{30, 20, 10}));
    copy->setPixelColorAt(QPointF(0, 0), QColor(1, 1, 1));
    // Writes store the colour exactly as given; only getPixelColorAt reduces channels to 0 or 255.
    EXPECT_EQ(at(*copy, 0, 0), (std::array<std::uint8_t, 3>{1, 1, 1}));
    EXPECT_EQ(at(*colour, 0, 0), (std::array<std::uint8_t, 3>{30, 20, 10}));

    // One-channel grey is widened to three equal channels and then stored as CV_8UC3, like any
    // other picture.
    const auto grey = NvCvImage::fromMat(cv::Mat(2, 3, CV_8UC1, cv::Scalar(77)));
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->imgMat().type(), CV_8UC3);
    EXPECT_EQ(at(*grey, 2, 1), (std::array<std::uint8_t, 3>{77, 77, 77}));

    // Four channels lose the fourth: 1, 2, 3 in matrix order read as 3, 2, 1.
    const auto withAlpha = NvCvImage::fromMat(cv::Mat(1, 1, CV_8UC4, cv::Scalar(1, 2, 3, 4)));
    ASSERT_TRUE(withAlpha);
    EXPECT_EQ(withAlpha->imgMat().type(), CV_8UC3);
    EXPECT_EQ(at(*withAlpha, 0, 0), (std::array<std::uint8_t, 3>{3, 2, 1}));

    // Matrices of another kind are refused and leave the picture as it was.
    const int sizes[] = {2, 2, 2};
    // The refused kinds are an empty matrix, 16-bit and float depths, two channels, and a
    // three-dimensional matrix. The 1 × 1 colour picture must still read {30, 20, 10} after each
    // refusal.
    for (const cv::Mat& other : {cv::Mat(), cv::Mat(2, 2, CV_16UC3, cv::Scalar(1)), cv::Mat(2, 2, CV_8UC2),
                                 cv::Mat(2, 2, CV_32FC1, cv::Scalar(0.5)), cv::Mat(3, sizes, CV_8UC1)}) {
        EXPECT_FALSE(NvCvImage::fromMat(other));
        EXPECT_FALSE(colour->setImgMat(other));
        EXPECT_EQ(at(*colour, 0, 0), (std::array<std::uint8_t, 3>{30, 20, 10}));
    }
}

TEST(NvCvImage, PlatformImagesKeepTheirColours) {
    QImage source(2, 1, QImage::Format_ARGB32);
    source.setPixel(0, 0, qRgba(200, 100, 50, 255));
    source.setPixel(1, 0, qRgba(0, 0, 255, 128));
    const auto image = NvCvImage::fromImage(source);
    ASSERT_TRUE(image);
    EXPECT_EQ(at(*image, 0, 0), (std::array<std::uint8_t, 3>{200, 100, 50}));
    // The alpha of 128 is dropped without scaling the colour, so the pixel reads back as pure blue
    // 0, 0, 255.
    EXPECT_EQ(at(*image, 1, 0), (std::array<std::uint8_t, 3>{0, 0, 255}));
    // image() converts back to a Qt image with the same size and colours.
    const QImage shown = image->image();
    EXPECT_EQ(shown.size(), QSize(2, 1));
    EXPECT_EQ(shown.pixel(0, 0), qRgb(200, 100, 50));

    QImage grey(2, 2, QImage::Format_Grayscale8);
    grey.fill(90);
    const auto fromGrey = NvCvImage::fromImage(grey);
    ASSERT_TRUE(fromGrey);
    EXPECT_EQ(at(*fromGrey, 1, 1), (std::array<std::uint8_t, 3>{90, 90, 90}));

    // Each conversion turns a null or unsupported input into an empty result: no picture, a null
    // QImage, or an empty matrix.
    EXPECT_FALSE(NvCvImage::fromImage(QImage()));
    EXPECT_TRUE(CvImageConverter::toQImage(cv::Mat(2, 2, CV_16UC3)).isNull());
    EXPECT_TRUE(CvImageConverter::toMat(QImage()).empty());
}

TEST(NvCvImage, FilesReadAndWritten) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto image = NvCvImage::fromMat(cv::Mat(2, 3, CV_8UC3, cv::Scalar(10, 20, 30)));
    ASSERT_TRUE(image);
    // Each format is written once and read back twice. The colour read checks size and
    // red-green-blue order. The grey read checks only that the three channels are equal.
    for (const char* name : {"picture.bmp", "picture.png"}) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(image->saveToFile(path)) << name;
        const auto colour = NvCvImage::fromFile(path, false);
        ASSERT_TRUE(colour) << name;
        EXPECT_EQ(colour->size(), QSize(3, 2));
        EXPECT_EQ(at(*colour, 2, 1), (std::array<std::uint8_t, 3>{30, 20, 10})) << name;
        const auto grey = NvCvImage::fromFile(path, true);
        ASSERT_TRUE(grey);
        const auto pixel = at(*grey, 0, 0);
        EXPECT_EQ(pixel[0], pixel[1]);
        EXPECT_EQ(pixel[1], pixel[2]);
    }
    // saveToFile fails for an extension with no known format and for a folder that does not exist.
    // fromFile fails for a missing file.
    EXPECT_FALSE(image->saveToFile(folder.filePath(QStringLiteral("picture.unknown"))));
    EXPECT_FALSE(image->saveToFile(folder.filePath(QStringLiteral("missing/picture.bmp"))));
    EXPECT_FALSE(NvCvImage::fromFile(folder.filePath(QStringLiteral("missing.bmp")), true));

    QFile damaged(folder.filePath(QStringLiteral("damaged.bmp")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // A file that starts with the BMP signature but is no valid picture must still be refused.
    damaged.write("BM\x10\x00\x00\x00garbage", 14);
    damaged.close();
    EXPECT_FALSE(NvCvImage::fromFile(damaged.fileName(), true));
}

namespace {

// A BMP file of `width` x `height` 24-bit pixels, all black, with an info header of 40 bytes (or the
// oldest one of 12 bytes). A negative height stores the rows top down.
Bytes bmpFile(int width, int height, bool coreHeader = false) {
    // Layout: a 14-byte file header (signature, file size, reserved zero, pixel offset), then the
    // info header starting with its own size, then zeroed rows.
    const std::uint32_t headerBytes = coreHeader ? 12 : 40;
    // Rows are padded to a multiple of 4 bytes. For width 5: 15 bytes, and (15 + 3) / 4 × 4 = 16.
    const std::uint32_t rowBytes = (std::uint32_t(std::abs(width)) * 3 + 3) / 4 * 4;
    // abs keeps the pixel size right for the negative heights that mean top-down rows.
    const std::uint32_t pixels = rowBytes * std::uint32_t(std::abs(height));
    Bytes file{'B', 'M'};
    Plinthkit::append<std::uint32_t>(file, 14 + headerBytes + pixels);
    Plinthkit::append<std::uint32_t>(file, 0);
    Plinthkit::append<std::uint32_t>(file, 14 + headerBytes);
    Plinthkit::append<std::uint32_t>(file, headerBytes);
    if (coreHeader) {
        // The 12-byte header stores width and height in 16 bits. 1025 still fits there, so the
        // "too wide" case is refused by the side cap, not by the field size.
        Plinthkit::append<std::uint16_t>(file, std::uint16_t(width));
        Plinthkit::append<std::uint16_t>(file, std::uint16_t(height));
        Plinthkit::append<std::uint16_t>(file, 1);
        Plinthkit::append<std::uint16_t>(file, 24);
    } else {
        // A negative height cast to 32 bits keeps its two's-complement pattern, which BMP readers
        // take as rows stored top down.
        Plinthkit::append<std::uint32_t>(file, std::uint32_t(width));
        Plinthkit::append<std::uint32_t>(file, std::uint32_t(height));
        Plinthkit::append<std::uint16_t>(file, 1);
        Plinthkit::append<std::uint16_t>(file, 24);
        // The six remaining 32-bit fields of the 40-byte header are all left zero.
        for (int field = 0; field < 6; ++field) {
            Plinthkit::append<std::uint32_t>(file, 0);
        }
    }
    // Zero pixel bytes make every pixel black, which each accepted case checks at (0, 0).
    file.resize(file.size() + pixels, 0);
    return file;
}

} // namespace

TEST(NvCvImage, BmpHeadersAreCheckedBeforeThePixelsAreDecoded) {
    struct Case {
        const char* name;
        Bytes file;
        std::optional<QSize> size;
    };
    Bytes notBmp = bmpFile(4, 4);
    notBmp[1] = 'N';
    Bytes unknownHeader = bmpFile(4, 4);
    // Byte 14 is the low byte of the info-header size. Setting it to 20 names a header size the
    // reader does not know.
    unknownHeader[14] = 20;
    // Cut after the 14-byte file header, so the info header is missing entirely.
    const Bytes fileHeaderAlone(unknownHeader.begin(), unknownHeader.begin() + 14);
    // 1024 is accepted as a side. 1025 is refused in width and, with rows stored top down, in
    // height. Width 0 is refused too.
    const std::vector<Case> cases{
        {"40-byte header", bmpFile(5, 3), QSize(5, 3)},
        {"rows top down", bmpFile(5, -3), QSize(5, 3)},
        {"12-byte header", bmpFile(2, 2, true), QSize(2, 2)},
        {"largest side", bmpFile(1024, 1), QSize(1024, 1)},
        {"one too wide", bmpFile(1025, 1), std::nullopt},
        {"one too high", bmpFile(1, -1025), std::nullopt},
        {"no width", bmpFile(0, 3), std::nullopt},
        {"12-byte header too wide", bmpFile(1025, 1, true), std::nullopt},
        {"no signature", notBmp, std::nullopt},
        {"an unknown header", unknownHeader, std::nullopt},
        {"the file header alone", fileHeaderAlone, std::nullopt},
        {"empty", Bytes{}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto picture = NvCvImage::fromBmpData(c.file);
        ASSERT_EQ(picture != nullptr, c.size.has_value()) << c.name;
        if (picture) {
            EXPECT_EQ(picture->size(), *c.size) << c.name;
            EXPECT_EQ(picture->pixelAt(0, 0), (std::array<std::uint8_t, 3>{0, 0, 0})) << c.name;
        }
    }

    // A picture file read by name is held to the same caps; other formats are still read.
    QTemporaryDir folder;
    // The QFile closes when the lambda returns, so the bytes are on disk before the path is used.
    // Opening write-only truncates, so reusing a name replaces the earlier file.
    const auto write = [&](const char* name, const Bytes& bytes) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return file.fileName();
    };
    // The general file reader applies the same 1025 cap as fromBmpData.
    EXPECT_FALSE(NvCvImage::fromFile(write("wide.bmp", bmpFile(1025, 1)), true));
    EXPECT_FALSE(NvCvImage::fromBmpFile(write("wide.bmp", bmpFile(1025, 1))));
    EXPECT_TRUE(NvCvImage::fromBmpFile(write("small.bmp", bmpFile(3, 3))));
    const auto png = NvCvImage::fromMat(cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3)));
    ASSERT_TRUE(png->saveToFile(folder.filePath("picture.png")));
    EXPECT_TRUE(NvCvImage::fromFile(folder.filePath("picture.png"), false));
    // fromBmpFile takes BMP content only, so it refuses the PNG that fromFile reads.
    EXPECT_FALSE(NvCvImage::fromBmpFile(folder.filePath("picture.png")));
    // One byte over maxFileBytes is refused even though the file starts with the signature.
    Bytes large(NvCvImage::maxFileBytes + 1, 0);
    large[0] = 'B';
    large[1] = 'M';
    EXPECT_FALSE(NvCvImage::fromBmpFile(write("large.bmp", large)));
}

// OpenCV's picture-file codecs pull in well over a hundred libraries: NvKit does not link them, and they
// come into the process with their private module when a picture file is first read or written, on
// whichever thread that happens.
TEST(NvCvImage, PictureFileCodecsAreLoadedOnFirstUse) {
    // Searches the process's memory map, a Linux /proc file, for a library name. It gives false if
    // the map cannot be opened.
    const auto mapped = [](const char* library) {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
    };
    // These first checks expect that no picture file has been read or written earlier in the same
    // process.
    EXPECT_FALSE(mapped("libopencv_imgcodecs"));
    EXPECT_FALSE(mapped("libNvKitPictureFiles"));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("picture.bmp"));
    const auto image = NvCvImage::fromMat(cv::Mat(2, 3, CV_8UC3, cv::Scalar(10, 20, 30)));
    ASSERT_TRUE(image);
    // A file that is not there needs no codec.
    EXPECT_FALSE(NvCvImage::fromFile(folder.filePath(QStringLiteral("missing.bmp")), true));
    // So a missing file is refused without loading the codecs.
    EXPECT_FALSE(mapped("libopencv_imgcodecs"));

    bool written = false;
    // Saving on a separate thread, joined before the checks, shows that the codecs load on
    // whichever thread first needs them. They then stay usable from the main thread for the read
    // below.
    std::thread([&] { written = image->saveToFile(path); }).join();
    EXPECT_TRUE(written);
    EXPECT_TRUE(mapped("libNvKitPictureFiles"));
    EXPECT_TRUE(mapped("libopencv_imgcodecs"));
    const auto read = NvCvImage::fromFile(path, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(at(*read, 2, 1), (std::array<std::uint8_t, 3>{30, 20, 10}));
}

TEST(DisplayItem, NewSlotHasNoPicture) {
    // A new slot keeps its index and name, and has no picture until setCvImage gives it one.
    DisplayItem slot(3, QStringLiteral("Coil resistance too low"));
    EXPECT_EQ(slot.index, 3);
    EXPECT_EQ(slot.name, "Coil resistance too low");
    EXPECT_FALSE(slot.cvImage());
    slot.setCvImage(picture(1, 1));
    EXPECT_TRUE(slot.cvImage());
}
