#include "NvKit/Source/Utils/ImageDrawUtils.h"
#include "Window/ScaledRun.h"

#include <QFont>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace NvKit;

namespace {

std::unique_ptr<QTextDocument> document(const QString& text, int pixelSize = 20) {
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    QFont font;
    font.setPixelSize(pixelSize);
    document->setDefaultFont(font);
    document->setPlainText(text);
    return document;
}

struct Ink {
    int top = -1;
    int left = -1;
    int count = 0;
};

Ink ink(const QImage& image) {
    Ink found;
    std::optional<int> left;
    for (int row = 0; row < image.height(); ++row) {
        for (int column = 0; column < image.width(); ++column) {
            if (qGray(image.pixel(column, row)) < 128) {
                if (found.top < 0) {
                    found.top = row;
                }
                left = left ? std::min(*left, column) : column;
                ++found.count;
            }
        }
    }
    found.left = left.value_or(-1);
    return found;
}

} // namespace

TEST(TextImage, EmptyTextGivesAWhitePicture) {
    const QImage image = ImageDrawUtils::imageFromText(*document(QString()), QSizeF(128, 32));
    ASSERT_EQ(image.size(), QSize(128, 32));
    EXPECT_EQ(ink(image).count, 0);
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_TRUE(ImageDrawUtils::imageFromText(*document(QString()), QSizeF(0, 32)).isNull());
}

TEST(TextImage, PositionMovesTheTextRightAndUp) {
    const auto text = document(QStringLiteral("H"));
    const Ink atOrigin = ink(ImageDrawUtils::imageFromText(*text, QSizeF(128, 32)));
    ASSERT_GT(atOrigin.count, 0);
    const Ink moved = ink(ImageDrawUtils::imageFromText(*text, QSizeF(128, 32), QPointF(3, 2)));
    EXPECT_EQ(moved.left, atOrigin.left + 3);
    EXPECT_EQ(moved.top, atOrigin.top - 2);
}

TEST(TextImage, LinesWrapAtThePictureWidth) {
    const auto text = document(QStringLiteral("HHHH HHHH HHHH"));
    const QImage narrow = ImageDrawUtils::imageFromText(*text, QSizeF(60, 64));
    int lowest = -1;
    for (int row = 0; row < narrow.height(); ++row) {
        for (int column = 0; column < narrow.width(); ++column) {
            if (qGray(narrow.pixel(column, row)) < 128) {
                lowest = row;
            }
        }
    }
    // A second line below the first 20-pixel line.
    EXPECT_GT(lowest, 24);
    EXPECT_EQ(text->textWidth(), -1);
}

// The same text on another ground: only the ground changes, and a translucent one stays translucent.
TEST(TextImage, ABackgroundColourTakesThePlaceOfWhite) {
    const auto text = document(QStringLiteral("H"));
    const QImage white = ImageDrawUtils::imageFromText(*text, QSizeF(128, 32), QPointF(3, 0));
    const QColor ground(0xCC, 0xE0, 0xFF); // light, so the ink is the text alone
    const QImage coloured = ImageDrawUtils::imageFromText(*text, ground, QSizeF(128, 32), QPointF(3, 0));
    ASSERT_EQ(coloured.size(), QSize(128, 32));
    EXPECT_EQ(coloured.pixelColor(0, 0), ground);
    EXPECT_EQ(coloured.pixelColor(127, 31), ground);
    EXPECT_EQ(ink(coloured).left, ink(white).left);
    EXPECT_EQ(ImageDrawUtils::imageFromText(*text, QColor(Qt::white), QSizeF(128, 32), QPointF(3, 0)), white);

    const QImage clear =
        ImageDrawUtils::imageFromText(*document(QString()), QColor(255, 0, 0, 100), QSizeF(8, 8));
    EXPECT_EQ(clear.pixelColor(4, 4).alpha(), 100);
    EXPECT_TRUE(ImageDrawUtils::imageFromText(*text, ground, QSizeF(128, 0)).isNull());
}

// A plain string is the text without attributes: black, in the application's font, from the position on.
TEST(TextImage, APlainStringIsDrawnInTheApplicationsFont) {
    QTextDocument plain;
    plain.setDocumentMargin(0);
    plain.setPlainText(QStringLiteral("Hi"));
    const QImage fromString =
        ImageDrawUtils::imageFromText(QStringLiteral("Hi"), QSizeF(128, 32), QPointF(2, -1));
    EXPECT_GT(ink(fromString).count, 0);
    EXPECT_EQ(fromString, ImageDrawUtils::imageFromText(plain, QSizeF(128, 32), QPointF(2, -1)));
    EXPECT_EQ(ink(ImageDrawUtils::imageFromText(QString(), QSizeF(128, 32))).count, 0);
}

namespace {

// The bytes a device gets for a word typed in character mode (a font sized in pixels) and for a plain
// string in the application's font (sized in points).
QByteArray renderedBytes() {
    const QImage typed = ImageDrawUtils::imageFromText(*document(QStringLiteral("NOLVANE"), 12),
                                                       QSizeF(128, 32), QPointF(1, -2));
    const QImage plain = ImageDrawUtils::imageFromText(QStringLiteral("Nolvane 60"), QSizeF(128, 32));
    QByteArray bytes;
    for (const QImage& image : {typed, plain}) {
        const auto picture = NvCvImage::fromImage(image);
        const auto packed = picture ? ImageDrawUtils::packImage(*picture, 128, 32) : std::nullopt;
        if (packed) {
            bytes.append(reinterpret_cast<const char*>(packed->data()),
                         static_cast<qsizetype>(packed->size()));
        }
    }
    return bytes;
}

} // namespace

// The picture is made for the display, not for the screen the text was typed on: a run at each scale
// factor renders the same bytes.
TEST(TextImage, IsTheSameAtEveryScaleFactor) {
    if (TestSupport::inScaledRun()) {
        TestSupport::reportFromScaledRun(renderedBytes());
        return;
    }
    const QByteArray here = renderedBytes();
    ASSERT_EQ(here.size(), 2 * 512);
    for (const char* scale : {"1", "1.5", "2"}) {
        SCOPED_TRACE(scale);
        const auto there = TestSupport::runAtScale(QString::fromLatin1(scale));
        ASSERT_TRUE(there);
        EXPECT_EQ(there->toHex().toStdString(), here.toHex().toStdString());
    }
}
