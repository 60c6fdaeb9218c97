/*
 * Checks showAlert: a window-modal box with a single Ok button on the window holding the view,
 * shown without waiting for the answer. It also checks that a view in no shown window gets a debug
 * line instead, and that an AlertRecorder takes every alert while it lives. page.window and
 * page.view give each test a shown window with a view in it.
 */
#include "Plinthkit/Source/CommonUtil/Window/Alert.h"
#include "Window/AlertRecorder.h"
#include "Window/ShownPage.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using NolvaneTest::ShownPage;
using Plinthkit::AlertResponse;
using Plinthkit::AlertStyle;
using Plinthkit::showAlert;

namespace {

// Finds every message box anywhere under the window, so a test can count the boxes an alert left
// there.
QList<QMessageBox*> boxesOf(const QWidget& window) {
    return window.findChildren<QMessageBox*>();
}

QStringList debugLines;

// Installed around the alerts; keeps only debug-level text and drops every other message while
// installed.
void keepDebugLines(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtDebugMsg) {
        debugLines << text;
    }
}

} // namespace

TEST(Alert, IsAWindowModalSheetWithOneOkButtonAndReturnsBeforeTheAnswer) {
    ShownPage page;
    std::vector<AlertResponse> responses;
    showAlert(page.view, "Error", "The file cannot be read.", AlertStyle::critical,
              [&](AlertResponse response) { responses.push_back(response); });

    // The callback has not run yet, because showAlert returns while the box is still open.
    EXPECT_TRUE(responses.empty());
    const auto boxes = boxesOf(page.window);
    ASSERT_EQ(boxes.size(), 1);
    QMessageBox* box = boxes.first();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), "Error");
    EXPECT_EQ(box->informativeText(), "The file cannot be read.");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().first()->text(), "Ok");

    QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
    EXPECT_EQ(responses, std::vector<AlertResponse>{AlertResponse::ok});
    // The closed box goes away, and closing brings no second answer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(boxesOf(page.window).isEmpty());
    EXPECT_EQ(responses.size(), 1U);
}

TEST(Alert, WithOnlyAMessageIsAWarningTitledWarning) {
    ShownPage page;
    showAlert(page.view, "File error");
    const auto boxes = boxesOf(page.window);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first()->text(), "Warning");
    EXPECT_EQ(boxes.first()->informativeText(), "File error");
    EXPECT_EQ(boxes.first()->icon(), QMessageBox::Warning);
    // Escape presses the one button.
    QTest::keyClick(boxes.first(), Qt::Key_Escape);
    EXPECT_FALSE(boxes.first()->isVisible());
}

TEST(Alert, AViewInNoShownWindowGetsNothingButADebugLine) {
    QMainWindow hidden;
    auto* inHidden = new QWidget;
    hidden.setCentralWidget(inHidden);
    QWidget alone;

    debugLines.clear();
    const auto previous = qInstallMessageHandler(keepDebugLines);
    bool handled = false;
    // A view in a hidden window, a view with no window and a null view each give no box and no
    // callback, only one debug line carrying the message: three in all.
    for (const QWidget* view : {static_cast<const QWidget*>(inHidden), static_cast<const QWidget*>(&alone),
                                static_cast<const QWidget*>(nullptr)}) {
        showAlert(view, "Warning", "Sorry, failed to open!", AlertStyle::warning,
                  [&](AlertResponse) { handled = true; });
    }
    // Puts back the earlier handler so later tests log as before.
    qInstallMessageHandler(previous);

    EXPECT_TRUE(boxesOf(hidden).isEmpty());
    EXPECT_TRUE(alone.findChildren<QMessageBox*>().isEmpty());
    EXPECT_FALSE(handled);
    ASSERT_EQ(debugLines.size(), 3);
    EXPECT_TRUE(debugLines.first().contains("Sorry, failed to open!"));
}

// The recorder takes the place of the box while it lives and answers each alert once.
TEST(Alert, ARecorderTakesTheAlertsAndAnswersEachOnce) {
    ShownPage page;
    int answers = 0;
    {
        NolvaneTest::AlertRecorder recorder;
        showAlert(page.view, "Success", "Download completed", AlertStyle::informational,
                  [&](AlertResponse response) {
                      ++answers;
                      EXPECT_EQ(response, AlertResponse::dismissed);
                  });
        EXPECT_TRUE(boxesOf(page.window).isEmpty());
        ASSERT_EQ(recorder.count(), 1U);
        // The recorded window is the top-level window that holds the view, not the view itself.
        EXPECT_EQ(recorder.last().window, &page.window);
        EXPECT_EQ(recorder.last().title, "Success");
        EXPECT_EQ(recorder.last().message, "Download completed");
        EXPECT_EQ(recorder.last().style, AlertStyle::informational);
        EXPECT_TRUE(recorder.last().open);

        // The second answer is ignored: the callback already ran once and the alert is no longer
        // open.
        recorder.answer(AlertResponse::dismissed);
        recorder.answer(AlertResponse::dismissed);
        EXPECT_EQ(answers, 1);
        EXPECT_FALSE(recorder.last().open);

        // The window itself is a view in a shown window too.
        showAlert(&page.window, "Second");
        EXPECT_EQ(recorder.count(), 2U);
    }
    // Gone: the box is back.
    showAlert(page.view, "Warning");
    EXPECT_EQ(boxesOf(page.window).size(), 1);
}
