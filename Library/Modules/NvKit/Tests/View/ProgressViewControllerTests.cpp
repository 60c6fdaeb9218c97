/*
 * Tests the progress sheet: how a percent value maps onto its state text, percent label and bar.
 * They also check that the storyboard builds it as a window-modal dialog that Escape cannot close,
 * and that hiding the percent label leaves the bar and state shown.
 */
#include "NvKit/Source/Controller/ProgressViewController.h"
#include "NvKit/Source/Utils/ResourcesUtils/StoryboardUtils.h"

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>

using NvKit::ProgressViewController;
using NvKit::StoryboardName;
using NvKit::StoryboardUtils;

TEST(ProgressViewController, TextsFollowTheProgressAndOnlyTheMaximumSucceeds) {
    struct Case {
        double progress;
        const char* state;
        const char* percent;
        int bar;
    };
    // The cases trace the rounding. 42.4 gives 42% and bar 42. 99.6 gives 100% but bar 99 and
    // still Processing..., so the label rounds while the bar does not. Only exactly 100 gives
    // Successed; 100.2 goes back to Processing... with both label and bar held at 100.
    const std::vector<Case> cases{
        {0, "Processing...", "0%", 0},         {42.4, "Processing...", "42%", 42},
        {99.6, "Processing...", "100%", 99},   {100, "Successed", "100%", 100},
        {100.2, "Processing...", "100%", 100},
    };
    ProgressViewController sheet;
    EXPECT_EQ(sheet.progressBar()->minimum(), 0);
    EXPECT_EQ(sheet.progressBar()->maximum(), 100);
    for (const Case& c : cases) {
        sheet.setProgress(c.progress);
        // progress() returns the value exactly as set, 100.2 included, even though the widgets
        // show a limited value.
        EXPECT_EQ(sheet.progress(), c.progress);
        EXPECT_EQ(sheet.stateLabel()->text(), c.state) << c.progress;
        EXPECT_EQ(sheet.progressLabel()->text(), c.percent) << c.progress;
        EXPECT_EQ(sheet.progressBar()->value(), c.bar) << c.progress;
    }
}

TEST(ProgressViewController, IsAWindowModalSheetFromTheStoryboardThatTheUserCannotClose) {
    QMainWindow page;
    page.show();
    auto* sheet =
        StoryboardUtils::instantiate<ProgressViewController>(StoryboardName::progressViewController, &page);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), &page);

    sheet->open();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->progressLabel()->isVisible());
    // Escape closes an ordinary dialog; this sheet stays visible, so only a call from code such as
    // accept() ends it.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());

    // The caller closes it.
    sheet->accept();
    EXPECT_FALSE(sheet->isVisible());
    delete sheet;
}

TEST(ProgressViewController, WithoutShowProgressThePercentNeverShows) {
    QMainWindow page;
    page.show();
    ProgressViewController sheet(&page);
    sheet.setShowProgress(false);
    sheet.open();
    // Setting progress after hiding the label must not bring it back.
    sheet.setProgress(50);
    EXPECT_FALSE(sheet.showProgress());
    EXPECT_FALSE(sheet.progressLabel()->isVisible());
    EXPECT_TRUE(sheet.progressBar()->isVisible());
    EXPECT_TRUE(sheet.stateLabel()->isVisible());
    // Turning the label on again while the sheet is open shows it at once.
    sheet.setShowProgress(true);
    EXPECT_TRUE(sheet.progressLabel()->isVisible());
}
