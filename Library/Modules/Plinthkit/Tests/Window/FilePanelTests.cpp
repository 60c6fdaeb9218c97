/*
 * Checks showFilePanel. It opens a window-modal QFileDialog on the window of the given view and
 * calls back once, when the dialog closes; while a FilePanelResponder exists, the panel goes to
 * the responder instead and no dialog opens. The panel is given as kind, title, message, allowed
 * extensions and suggested name, in that order.
 */
#include "Plinthkit/Source/CommonUtil/Window/FilePanel.h"
#include "Window/FilePanelResponder.h"
#include "Window/ShownPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

using NolvaneTest::ShownPage;
using Plinthkit::FilePanel;
using Plinthkit::FilePanelResult;
using Plinthkit::showFilePanel;

namespace {

// Null when there is no dialog or more than one, so a second panel fails the test as a missing one
// does.
QFileDialog* onlyDialog(const QWidget& window) {
    const auto dialogs = window.findChildren<QFileDialog*>();
    return dialogs.size() == 1 ? dialogs.first() : nullptr;
}

} // namespace

TEST(FilePanel, SavePanelIsAWindowModalSheetThatAnswersWithThePathOnce) {
    ShownPage page;
    QTemporaryDir folder;
    std::vector<FilePanelResult> results;
    showFilePanel(page.view, {FilePanel::Kind::save, "Save image", "Save Logo image", {"bmp"}, "3"},
                  [&](const FilePanelResult& result) { results.push_back(result); });

    // Nothing is answered while the dialog is open.
    EXPECT_TRUE(results.empty());
    QFileDialog* dialog = onlyDialog(page.window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->windowTitle(), "Save image");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(), QStringList{"*.bmp"});
    EXPECT_EQ(dialog->defaultSuffix(), "bmp");
    const auto* message = dialog->findChild<QLabel*>("filePanelMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Save Logo image");

    dialog->setDirectory(folder.path());
    dialog->selectFile(folder.filePath("3"));
    static_cast<QDialog*>(dialog)->accept();
    // Accepting answers at once, and exactly once.
    ASSERT_EQ(results.size(), 1U);
    EXPECT_TRUE(results[0].accepted);
    // The suggested name without an extension gets the allowed one.
    EXPECT_EQ(QDir::cleanPath(results[0].path), QDir::cleanPath(folder.filePath("3.bmp")));
    // The dialog goes by deferred deletion, so the posted deletes are run before checking that it
    // is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(onlyDialog(page.window), nullptr);
}

TEST(FilePanel, OpenPanelOffersTheAllowedFilesAndACancelGivesNoPath) {
    ShownPage page;
    std::vector<FilePanelResult> results;
    showFilePanel(page.view, {FilePanel::Kind::open, {}, {}, {"vrl", "vrlx"}, {}},
                  [&](const FilePanelResult& result) { results.push_back(result); });
    QFileDialog* dialog = onlyDialog(page.window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    // Several extensions share one filter.
    EXPECT_EQ(dialog->nameFilters(), QStringList{"*.vrl *.vrlx"});
    // An empty message adds no label.
    EXPECT_EQ(dialog->findChild<QLabel*>("filePanelMessage"), nullptr);

    dialog->reject();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_FALSE(results[0].accepted);
    EXPECT_TRUE(results[0].path.isEmpty());
}

TEST(FilePanel, AResponderTakesThePanelsAndAnswersThemInTurn) {
    ShownPage page;
    NolvaneTest::FilePanelResponder responder;
    std::vector<FilePanelResult> results;
    const auto keep = [&](const FilePanelResult& result) { results.push_back(result); };

    showFilePanel(page.view, {FilePanel::Kind::open, {}, {}, {"bmp"}, {}}, keep);
    // The responder takes the panel: no dialog opens, and the responder records the view's window
    // and the panel.
    EXPECT_EQ(onlyDialog(page.window), nullptr);
    ASSERT_EQ(responder.count(), 1U);
    EXPECT_EQ(responder.last().window, &page.window);
    EXPECT_EQ(responder.last().panel.allowedExtensions, QStringList{"bmp"});
    responder.answer("/tmp/picture.bmp");
    // With nothing left open, a cancel adds no answer.
    responder.cancel(); // nothing left open

    showFilePanel(page.view, {FilePanel::Kind::save, "Save image", {}, {"bmp"}, "0"}, keep);
    responder.cancel();

    QWidget alone;
    // A lone unshown widget reaches neither the responder nor the callback: both counts stay at
    // two.
    showFilePanel(&alone, {}, keep);
    EXPECT_EQ(responder.count(), 2U);

    ASSERT_EQ(results.size(), 2U);
    EXPECT_TRUE(results[0].accepted);
    EXPECT_EQ(results[0].path, "/tmp/picture.bmp");
    EXPECT_FALSE(results[1].accepted);
}
