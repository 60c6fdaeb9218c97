#include "NvKit/Source/View/NvImgToolButton.h"
#include "NvKit/Source/View/NvLabel.h"
#include "NvKit/Source/View/NvLoadingProgressView.h"

#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using NvKit::NvImgToolButton;
using NvKit::NvLoadingProgressView;

namespace {

QIcon solidIcon(Qt::GlobalColor color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// Icons compare by what they draw.
bool sameImage(const QIcon& a, const QIcon& b) {
    if (a.isNull() || b.isNull()) {
        return a.isNull() == b.isNull();
    }
    return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

} // namespace

TEST(NvImgToolButton, ATitleOfButtonOrNoneShowsTheImageAloneAnyOtherPutsItAboveTheTitle) {
    const std::vector<std::pair<QString, Qt::ToolButtonStyle>> cases{
        {"Button", Qt::ToolButtonIconOnly},
        {"", Qt::ToolButtonIconOnly},
        {"Pen", Qt::ToolButtonTextUnderIcon},
        {"button", Qt::ToolButtonTextUnderIcon},
    };
    NvImgToolButton button;
    for (const auto& [title, style] : cases) {
        button.setTitle(title);
        EXPECT_EQ(button.toolButtonStyle(), style) << title.toStdString();
        EXPECT_EQ(button.title(), title);
        // Layouts set the title as the text: the same rule.
        button.setTitle("Pen");
        button.setText(title);
        EXPECT_EQ(button.toolButtonStyle(), style) << title.toStdString();
    }
}

TEST(NvImgToolButton, DisablingShowsTheDisabledImageAndEnablingBringsBackTheEarlierOne) {
    NvImgToolButton button;
    button.setIcon(solidIcon(Qt::black));

    // No disabled image: disabled, the button shows none; enabled again, the earlier one.
    button.setEnabled(false);
    EXPECT_TRUE(button.icon().isNull());
    EXPECT_TRUE(sameImage(button.normalImage(), solidIcon(Qt::black)));
    button.setEnabled(true);
    EXPECT_TRUE(sameImage(button.icon(), solidIcon(Qt::black)));

    // The same state again changes nothing, even with another normal image stored.
    button.setNormalImage(solidIcon(Qt::red));
    button.setEnabled(true);
    EXPECT_TRUE(sameImage(button.icon(), solidIcon(Qt::black)));

    // With a disabled image; disabling through the parent counts too.
    QWidget parent;
    button.setParent(&parent);
    button.setDisableImage(solidIcon(Qt::gray));
    parent.setEnabled(false);
    EXPECT_TRUE(sameImage(button.icon(), solidIcon(Qt::gray)));
    parent.setEnabled(true);
    EXPECT_TRUE(sameImage(button.icon(), solidIcon(Qt::black)));
    button.setParent(nullptr);
}

TEST(NvLoadingProgressView, CoversItsHostAndCanBeShownAndDismissedAgain) {
    QWidget page;
    page.resize(400, 300);
    auto* pageButton = new QPushButton("Write", &page);
    pageButton->setGeometry(150, 130, 100, 40);
    page.show();

    auto* overlay = new NvLoadingProgressView(&page);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(overlay->title(), "Processing, please wait a minute...");
    EXPECT_EQ(overlay->loadingProgressIndicator()->maximum(), 0); // busy, no end
    for (int round = 0; round < 2; ++round) {
        overlay->show(&page);
        EXPECT_TRUE(overlay->isVisible());
        EXPECT_EQ(overlay->geometry(), page.rect());
        // The page's own controls are under it: a click in the middle lands on the overlay.
        QWidget* hit = page.childAt(200, 150);
        EXPECT_TRUE(hit == overlay || overlay->isAncestorOf(hit));
        page.resize(500, 360 + round);
        EXPECT_EQ(overlay->geometry(), page.rect());

        overlay->setTitle(QString("Reading %1").arg(round));
        EXPECT_EQ(overlay->titleLabel()->text(), QString("Reading %1").arg(round));

        overlay->dismiss();
        EXPECT_FALSE(overlay->isVisible());
        EXPECT_EQ(page.childAt(200, 150), pageButton);
        // Off its host it follows it no more.
        page.resize(420, 320);
        EXPECT_NE(overlay->geometry(), page.rect());
    }
}

// The overlay takes the focus while it covers the page and gives it back when it goes: to the control that
// had it, or to the page's first control when that one can take it no more; Tab then walks on from there. A
// focus that the user moved out of the page meanwhile stays where it is.
TEST(NvLoadingProgressView, GivesTheFocusBackWhenItGoes) {
    QWidget window;
    auto* side = new QPushButton("Side", &window);
    side->setGeometry(0, 0, 80, 30);
    auto* page = new QWidget(&window);
    page->setGeometry(100, 0, 300, 200);
    auto* first = new QPushButton("First", page);
    first->setGeometry(10, 10, 80, 30);
    auto* read = new QPushButton("Read", page);
    read->setGeometry(10, 50, 80, 30);
    window.resize(400, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* overlay = new NvLoadingProgressView(page);

    read->setFocus(Qt::TabFocusReason);
    overlay->show(page);
    EXPECT_TRUE(overlay->hasFocus());
    overlay->dismiss();
    EXPECT_TRUE(read->hasFocus());
    QTest::keyClick(read, Qt::Key_Tab);
    EXPECT_FALSE(read->hasFocus()) << "Tab does not move on";

    read->setFocus(Qt::TabFocusReason);
    overlay->show(page);
    read->setEnabled(false);
    overlay->dismiss();
    EXPECT_TRUE(first->hasFocus());
    read->setEnabled(true);

    read->setFocus(Qt::TabFocusReason);
    overlay->show(page);
    side->setFocus(Qt::MouseFocusReason);
    overlay->dismiss();
    EXPECT_TRUE(side->hasFocus());
}
