#include "Plinthkit/Source/CommonUtil/Window/CloseKeys.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Takes every key for itself, as a web view does for its page.
class KeyTaker : public QLineEdit {
protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        return QLineEdit::event(event);
    }
};

} // namespace

// The keys close the window also when the widget with the focus would take them; other keys, and the same
// keys in another window, go where they went.
TEST(CloseKeys, CloseTheWindowWhereverItsFocusIs) {
    QWidget other;
    auto* elsewhere = new QLineEdit(&other);
    other.show();
    QWidget window;
    auto* taker = new KeyTaker;
    (new QVBoxLayout(&window))->addWidget(taker);
    Plinthkit::closeOnKeys(&window, {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::keyClicks(taker, "ab");
    QTest::keyClick(taker, Qt::Key_W);
    QTest::keyClick(elsewhere, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(other.isVisible());
    EXPECT_EQ(taker->text(), "abw");

    QTest::keyClick(taker, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 2000));
    window.show();
    QTest::keyClick(taker, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 2000));
    EXPECT_TRUE(other.isVisible());
}
