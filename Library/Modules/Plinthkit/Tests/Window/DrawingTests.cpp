/*
 * Checks the drawing helpers by drawing into images and reading pixels back: dashed lines, a
 * slider's tint, a layer-backed view's colours and border, pictures turned into bitmaps, and hex
 * colour text. Every image starts transparent, so a pixel with any alpha was drawn by the code
 * under test. rowPattern turns one row into text, so dash patterns compare as strings.
 */
#include "Plinthkit/Source/CommonUtil/Window/BezierPath.h"
#include "Plinthkit/Source/CommonUtil/Window/BitmapImage.h"
#include "Plinthkit/Source/CommonUtil/Window/HexColor.h"
#include "Plinthkit/Source/CommonUtil/Window/SliderTint.h"
#include "Plinthkit/Source/CommonUtil/Window/ViewLayer.h"

#include <QColorSpace>
#include <QPainter>
#include <QSlider>
#include <gtest/gtest.h>

using namespace Plinthkit;

namespace {

QImage transparentImage(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Which pixels of row `y` are drawn, as a string of '#' and '.'.
std::string rowPattern(const QImage& image, int y, int from, int to) {
    std::string pattern;
    for (int x = from; x < to; ++x) {
        // An antialiased edge pixel with any coverage at all counts as drawn.
        pattern += qAlpha(image.pixel(x, y)) > 0 ? '#' : '.';
    }
    return pattern;
}

} // namespace

// Dash lengths are absolute: a 2-wide line with pieces of 6 and 2 draws 6 pixels, skips 2.
TEST(BezierPath, DashLengthsAreInPointsWhateverTheLineWidth) {
    struct Case {
        qreal width;
        std::vector<qreal> dashes;
        std::string row;
    };
    // Each row is 24 pixels. In the first case 6 drawn and 2 skipped repeat three times; the
    // four-piece list has a period of 2+2+4+4 = 12, so it shows twice.
    const std::vector<Case> cases{
        {2, {6, 2}, "######..######..######.."},
        {1, {3}, "###...###...###...###..."}, // an odd list repeats with the roles swapped
        {3, {}, "########################"},  // no dashes: solid
        {4, {2, 2, 4, 4}, "##..####....##..####...."},
        {1, {0, 2}, "#.#.#.#.#.#.#.#.#.#.#.#."}, // empty dashes are dots: the side menu's connectors
    };
    for (const Case& c : cases) {
        const BezierPath line(QPointF(0, 5), QPointF(24, 5), c.width, c.dashes);
        QImage image = transparentImage({24, 11});
        QPainter painter(&image);
        line.stroke(painter, Qt::black);
        painter.end();
        EXPECT_EQ(rowPattern(image, 5, 0, 24), c.row) << "width " << c.width;
    }
    // The dots show on a screen at twice the scale too, two pixels each.
    {
        QImage image = transparentImage({48, 22});
        // Ratio 2 keeps the point size at 24 by 11, so the line at y = 5 points falls on pixel row
        // 10. The 16 pixels read are 8 points: four periods of one dot and one gap, two pixels
        // each.
        image.setDevicePixelRatio(2);
        QPainter painter(&image);
        BezierPath(QPointF(0, 5), QPointF(24, 5), 1, {0, 2}).stroke(painter, Qt::black);
        painter.end();
        EXPECT_EQ(rowPattern(image, 10, 0, 16), "##..##..##..##..");
    }
    // Built without a dash list, the path holds just its move to the start and its line to the
    // end, and the flat cap keeps the stroke from reaching past either end.
    const BezierPath plain(QPointF(1, 2), QPointF(9, 2), 2);
    EXPECT_EQ(plain.lineWidth(), 2);
    EXPECT_EQ(plain.pen(Qt::red).capStyle(), Qt::FlatCap);
    EXPECT_EQ(plain.path().elementCount(), 2);
    EXPECT_EQ(plain.path().currentPosition(), QPointF(9, 2));
}

TEST(SliderTint, EveryDrawnPixelTakesTheColourAndKeepsItsAlpha) {
    QWidget host;
    host.resize(160, 40);
    auto* slider = new QSlider(Qt::Horizontal, &host);
    slider->setGeometry(10, 10, 140, 20);
    slider->setValue(40);
    setCustomColor(slider, QColor(0x11, 0x22, 0x33, 0x80));
    setCustomColor(slider, QColor("#737373"));
    auto* tint = qobject_cast<SliderTint*>(slider->graphicsEffect());
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(tint->color(), QColor("#737373"));

    QImage image = transparentImage(host.size());
    // DrawChildren without DrawWindowBackground leaves the host's own background undrawn, so only
    // the slider puts alpha into the image.
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int drawn = 0;
    int partly = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) {
                continue;
            }
            ++drawn;
            partly += pixel.alpha() < 255 ? 1 : 0;
            // Unpremultiplied from 8 bits: within rounding of the constant.
            if (pixel.alpha() >= 64) {
                // At alpha 64, one step in a stored premultiplied channel moves the
                // unpremultiplied value by about 255 / 64, that is four, which is the tolerance;
                // fainter pixels would stray further and are left out.
                EXPECT_NEAR(pixel.red(), 0x73, 4) << x << "," << y;
                EXPECT_NEAR(pixel.green(), 0x73, 4) << x << "," << y;
                EXPECT_NEAR(pixel.blue(), 0x73, 4) << x << "," << y;
            }
        }
    }
    // Over a hundred pixels must be drawn, so a blank render cannot pass by having nothing to
    // check.
    EXPECT_GT(drawn, 100);
    EXPECT_GT(partly, 0); // the edges keep their partial coverage
}

TEST(ViewLayer, ColoursAndBorderAreReadBackAndDrawnUnderAndOverTheContent) {
    QWidget view;
    view.resize(20, 20);
    EXPECT_EQ(backgroundColor(&view), std::nullopt);
    EXPECT_EQ(borderColor(&view), std::nullopt);
    EXPECT_EQ(borderWidth(&view), 0);
    EXPECT_EQ(ViewLayer::of(&view), nullptr);

    setBorderWidth(&view, 2);
    EXPECT_NE(ViewLayer::of(&view), nullptr); // layer-backed now
    EXPECT_EQ(backgroundColor(&view), std::nullopt);
    setBackgroundColor(&view, QColor("#DDDDDD"));
    setBorderColor(&view, QColor("#707070"));
    EXPECT_EQ(backgroundColor(&view), QColor("#DDDDDD"));
    EXPECT_EQ(borderColor(&view), QColor("#707070"));
    EXPECT_EQ(borderWidth(&view), 2);

    QImage image = transparentImage(view.size());
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // With a 2-pixel border, columns 0 and 1 take the border colour and column 2 is background
    // again.
    EXPECT_EQ(image.pixelColor(10, 10), QColor("#DDDDDD"));
    EXPECT_EQ(image.pixelColor(0, 10), QColor("#707070"));
    EXPECT_EQ(image.pixelColor(1, 10), QColor("#707070"));
    EXPECT_EQ(image.pixelColor(2, 10), QColor("#DDDDDD"));

    setBackgroundColor(&view, std::nullopt);
    EXPECT_EQ(backgroundColor(&view), std::nullopt);
    image = transparentImage(view.size());
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(10, 10).alpha(), 0);
}

TEST(BitmapImage, IsThePictureAtItsPointSizeInPremultipliedArgbWithItsAlphaKept) {
    // 21 x 11 pixels at two pixels a point: 10.5 x 5.5 points, so 10 x 5.
    QImage picture(21, 11, QImage::Format_ARGB32);
    // Straight ARGB32 at half alpha: stored premultiplied, red 255 becomes 255 × 128 / 255 = 128,
    // which the checks below expect within one.
    picture.fill(QColor(255, 0, 0, 128));
    picture.setDevicePixelRatio(2.0);

    const QImage bitmap = bitmapImage(picture);
    EXPECT_EQ(bitmap.size(), QSize(10, 5));
    EXPECT_EQ(bitmap.devicePixelRatio(), 1.0);
    EXPECT_EQ(bitmap.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(bitmap.colorSpace(), QColorSpace(QColorSpace::SRgb));
    for (const QPoint p : {QPoint(0, 0), QPoint(9, 4), QPoint(5, 2)}) {
        const QRgb stored = bitmap.pixel(p); // as stored: premultiplied
        EXPECT_NEAR(qAlpha(stored), 128, 1);
        EXPECT_NEAR(qRed(stored), 128, 1);
        EXPECT_EQ(qGreen(stored), 0);
    }
    EXPECT_TRUE(bitmapImage(QImage()).isNull());
}

// The shell writes its colours both ways; a colour name is no hex text.
TEST(HexColor, TakesSixHexDigitsWithOrWithoutTheSign) {
    EXPECT_EQ(colorFromHex("6D6D6D"), QColor(0x6D, 0x6D, 0x6D));
    EXPECT_EQ(colorFromHex("#0078D7"), QColor(0x00, 0x78, 0xD7));
    EXPECT_EQ(colorFromHex("0078d7"), colorFromHex("#0078D7"));
    // Rejected: empty text, the sign alone, a colour name, a non-hex digit with or without the
    // sign, and a leading space.
    for (const char* bad : {"", "#", "red", "12345G", "#12345G", " 6D6D6D"}) {
        EXPECT_FALSE(colorFromHex(bad).isValid()) << bad;
    }
}
