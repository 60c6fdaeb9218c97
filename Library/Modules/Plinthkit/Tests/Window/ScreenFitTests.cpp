#include "Plinthkit/Source/CommonUtil/Window/ScreenFit.h"

#include <QDialog>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <gtest/gtest.h>

using Plinthkit::fitToScreen;
using Plinthkit::keepOnScreen;
using Plinthkit::sizeOnScreen;

namespace {

QRect area() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

// A window opens at the size it wants where the screen has room for it, never larger than the screen, and
// wholly on it: over its parent window, where it stands when it already fits there, or in the middle.
TEST(ScreenFit, AWindowOpensAtItsWantedSizeAsFarAsTheScreenHasRoomAndWhollyOnIt) {
    const QSize screen = area().size();
    QWidget probe;
    EXPECT_EQ(sizeOnScreen(&probe, QSize(300, 200)), QSize(300, 200));
    EXPECT_EQ(sizeOnScreen(&probe, screen + QSize(400, 10)), screen);

    // Larger than the screen, somewhere off it: as large as the screen, on it.
    QWidget large;
    large.move(-500, 900);
    fitToScreen(&large, screen * 2);
    EXPECT_EQ(large.size(), screen);
    EXPECT_TRUE(area().contains(large.frameGeometry()));

    // Where it stands when it fits there already; off the screen, in the middle.
    QWidget small;
    small.move(area().topLeft() + QPoint(10, 20));
    fitToScreen(&small, QSize(200, 100));
    EXPECT_EQ(small.pos(), area().topLeft() + QPoint(10, 20));
    small.move(area().bottomRight());
    fitToScreen(&small, QSize(200, 100));
    EXPECT_EQ(small.geometry().center(), area().center());

    // A window of a window: over the parent, kept on the screen where the parent is near its edge.
    QWidget parent;
    parent.setGeometry(QRect(area().topLeft() + QPoint(100, 80), QSize(400, 300)));
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    auto* child = new QWidget(&parent, Qt::Window);
    fitToScreen(child, QSize(200, 100));
    EXPECT_EQ(child->frameGeometry().center(), parent.frameGeometry().center());
    fitToScreen(child, QSize(900, screen.height()));
    EXPECT_TRUE(area().contains(QRect(child->pos(), child->size()))) << child->x() << ", " << child->y();

    // The minimum of its layout stays the window's own: what cannot shrink that far keeps its top left
    // corner on the screen.
    QWidget stiff;
    stiff.setMinimumSize(screen + QSize(100, 100));
    fitToScreen(&stiff, QSize(10, 10));
    EXPECT_EQ(stiff.size(), screen + QSize(100, 100));
    EXPECT_EQ(stiff.pos(), area().topLeft());
}

// The window system reports the frame round a window once the window is on the screen: a window fitted
// before that is fitted again then, so that its frame lies inside the screen's area too. One that fits with
// its frame stays where it was put.
TEST(ScreenFit, AWindowIsFittedAgainWithTheFrameTheWindowSystemReports) {
    QWidget large;
    large.move(area().topLeft());
    fitToScreen(&large, area().size() * 2);
    ASSERT_EQ(large.windowHandle(), nullptr) << "the frame would be known before the window is shown";
    large.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&large));
    ASSERT_FALSE(large.windowHandle()->frameMargins().isNull()) << "the screens of this test draw no frame";
    EXPECT_TRUE(area().contains(large.frameGeometry())) << large.frameGeometry().bottom();

    // A dialog that Qt places over its window itself.
    QWidget parent;
    parent.setGeometry(area().adjusted(50, 50, -50, -50));
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QDialog dialog(&parent);
    dialog.resize(sizeOnScreen(&dialog, area().size()));
    keepOnScreen(&dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(area().contains(dialog.frameGeometry())) << dialog.frameGeometry().bottom();

    QWidget small;
    small.move(area().topLeft() + QPoint(10, 20));
    fitToScreen(&small, QSize(200, 100));
    small.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&small));
    EXPECT_EQ(small.frameGeometry().topLeft(), area().topLeft() + QPoint(10, 20));
    EXPECT_EQ(small.size(), QSize(200, 100));
}

// Moved onto a smaller screen, a window is fitted into that one, frame and all.
TEST(ScreenFit, AWindowMovedToAnotherScreenIsFittedIntoThatOne) {
    QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    std::sort(screens.begin(), screens.end(), [](const QScreen* a, const QScreen* b) {
        return a->availableGeometry().height() > b->availableGeometry().height();
    });
    const QRect larger = screens.at(0)->availableGeometry();
    const QRect smaller = screens.at(1)->availableGeometry();
    QWidget window;
    window.move(larger.topLeft());
    fitToScreen(&window, larger.size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.screen(), screens.at(0));

    window.move(smaller.topLeft() + QPoint(100, 50));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.screen() == screens.at(1); }));
    EXPECT_TRUE(smaller.contains(window.frameGeometry()))
        << window.frameGeometry().right() << ", " << window.frameGeometry().bottom();
}
