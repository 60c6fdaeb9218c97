/*
 * Checks ProgramExit, with runUntilExit running the main loop until the program ends and returning
 * its status. quit ends the loop with a status even when called before the loop runs, and closes
 * alerts and boxes that run loops of their own. stop writes its message to stderr, shows one
 * critical alert and ends with its status once that alert is answered, or at once when no alert
 * can be shown.
 */
#include "Plinthkit/Source/CommonUtil/Window/Alert.h"
#include "Plinthkit/Source/CommonUtil/Window/ProgramExit.h"
#include "Window/AlertRecorder.h"
#include "Window/RunUntilExit.h"

#include <QDialog>
#include <QEventLoop>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

using NolvaneTest::runUntilExit;
using Plinthkit::AlertStyle;
using Plinthkit::ProgramExit;

TEST(ProgramExit, QuitClosesSheetsAndBoxesThatRunTheirOwnLoop) {
    QMainWindow window;
    window.show();
    bool sheetHandlerRan = false;
    Plinthkit::showAlert(&window, "Success", "Download completed", AlertStyle::informational,
                         [&](Plinthkit::AlertResponse) { sheetHandlerRan = true; });
    QPointer<QMessageBox> sheet = window.findChild<QMessageBox*>();
    ASSERT_FALSE(sheet.isNull());

    int boxResult = 42;
    QTimer::singleShot(0, [&] {
        // An application-modal box with a loop of its own, as a box run with exec() has; quitting while
        // it is up must end its loop as well as the main one.
        QMessageBox box(QMessageBox::Critical, "Nolvane", "Nolvane is already running.");
        // Posted from outside exec(), this runs inside the box's own loop.
        QTimer::singleShot(0, [] { ProgramExit::quit(); });
        boxResult = box.exec();
    });

    EXPECT_EQ(runUntilExit(), 0);
    EXPECT_EQ(boxResult, QDialog::Rejected);
    EXPECT_TRUE(sheet.isNull() || !sheet->isVisible()); // closed, and deleted once closed
    EXPECT_FALSE(sheetHandlerRan);
    // The quitting state stays set after the loop ends.
    EXPECT_TRUE(ProgramExit::isQuitting());
}

TEST(ProgramExit, QuitBeforeTheMainLoopRunsIsNotLost) {
    ProgramExit::quit(3);
    EXPECT_EQ(runUntilExit(), 3);
}

TEST(ProgramExit, AStopShowsItsMessageAndEndsWithItsStatusWhenTheAlertCloses) {
    QMainWindow window;
    window.show();
    NolvaneTest::AlertRecorder alerts;
    testing::internal::CaptureStderr();
    ProgramExit::stop("The scene \"Progress\" of the storyboard \"Storyboard\" is missing.");
    // A second stop adds its line to stderr but no second alert.
    ProgramExit::stop("A second fault.");
    const std::string stderrText = testing::internal::GetCapturedStderr();

    EXPECT_NE(stderrText.find("The scene \"Progress\" of the storyboard \"Storyboard\" is missing.\n"),
              std::string::npos);
    EXPECT_NE(stderrText.find("A second fault.\n"), std::string::npos);
    ASSERT_EQ(alerts.count(), 1U);
    EXPECT_EQ(alerts.last().window, &window);
    EXPECT_EQ(alerts.last().title, "Error");
    EXPECT_EQ(alerts.last().style, AlertStyle::critical);
    EXPECT_TRUE(alerts.last().message.contains("Storyboard"));
    // Until the alert is answered, the program is not quitting.
    EXPECT_FALSE(ProgramExit::isQuitting());

    QTimer::singleShot(0, [&] { alerts.answer(); });
    // Without a status of its own, the stop ends with 1.
    EXPECT_EQ(runUntilExit(), 1);
}

TEST(ProgramExit, AStopWithoutAWindowIsFreeStandingAndAQuitMeanwhileKeepsItsStatus) {
    NolvaneTest::AlertRecorder alerts;
    testing::internal::CaptureStderr();
    ProgramExit::stop("Nolvane is already running.");
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(alerts.count(), 1U);
    EXPECT_FALSE(alerts.last().hadWindow);

    // A termination signal while the message is up: the program ends, with the stop's status.
    ProgramExit::quit(0);
    // The quit's 0 does not replace the stop's 1.
    EXPECT_EQ(runUntilExit(), 1);
}

TEST(ProgramExit, AStopThatNobodyCanAnswerEndsAtOnce) {
    // The message box offscreen: nobody could close it.
    QMainWindow window;
    window.show();
    testing::internal::CaptureStderr();
    ProgramExit::stop("The working folder cannot be made.", 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("working folder"), std::string::npos);
    // No box is made, and the run ends with the stop's status, 2.
    EXPECT_TRUE(window.findChildren<QMessageBox*>().isEmpty());
    EXPECT_EQ(runUntilExit(), 2);
}
