/*
 * Tests the storyboard registry: Storyboard::named gives one shared object per name, each request
 * for a registered scene builds a new widget under the given parent, and NvKit's own storyboard
 * holds the progress sheet. A typed request for an unregistered scene, or for one whose factory
 * builds a widget of another class, is an installation fault. The fault is reported on standard
 * error naming the scene and its storyboard or expected class, plus one alert. A widget of the
 * wrong class is destroyed rather than returned.
 */
#include "NvKit/Source/Controller/ProgressViewController.h"
#include "NvKit/Source/Utils/ResourcesUtils/Storyboard.h"
#include "NvKit/Source/Utils/ResourcesUtils/StoryboardUtils.h"
#include "Window/AlertRecorder.h"
#include "Window/RunUntilExit.h"

#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

using NolvaneTest::runUntilExit;
using NvKit::ProgressViewController;
using NvKit::Storyboard;
using NvKit::StoryboardName;
using NvKit::StoryboardUtils;

namespace {

// A QLabel subclass with only a parent constructor, registered as a scene and also used as the
// wrong-class widget.
class WelcomeViewController : public QLabel {
public:
    explicit WelcomeViewController(QWidget* parent)
        : QLabel("Welcome", parent) {}
};

} // namespace

TEST(Storyboard, ScenesAreMadeAnewByIdentifierWithTheirParent) {
    Storyboard& content = Storyboard::named("Content");
    // The same name yields the same object, so scenes registered on Content here are still present
    // for the later tests that use Storyboard::named("Content").
    EXPECT_EQ(&content, &Storyboard::named("Content"));
    EXPECT_NE(&content, &Storyboard::named("Main"));
    content.registerScene<WelcomeViewController>("WelcomeViewController");

    QWidget host;
    QPointer<QWidget> first = content.instantiateController("WelcomeViewController", &host);
    QPointer<QWidget> second = content.instantiateController("WelcomeViewController", &host);
    ASSERT_TRUE(first && second);
    // Two requests give two distinct widgets; nothing is cached per identifier.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->parentWidget(), &host);
    EXPECT_NE(qobject_cast<QLabel*>(first.data()), nullptr);
    // The untyped request, made without a parent, returns null for an identifier that was never
    // registered.
    EXPECT_EQ(content.instantiateController("RomUpdateViewController"), nullptr);
    EXPECT_FALSE(content.hasScene("RomUpdateViewController"));

    // NvKit's own storyboard holds the progress sheet under its identifier.
    EXPECT_EQ(StoryboardUtils::storyBoard().name(), "Storyboard");
    EXPECT_TRUE(StoryboardUtils::storyBoard().hasScene("ProgressViewController"));
    std::unique_ptr<QWidget> sheet(
        StoryboardUtils::instantiateController(StoryboardName::progressViewController));
    EXPECT_NE(qobject_cast<ProgressViewController*>(sheet.get()), nullptr);
    // Identifier lookup is case-sensitive: the same word with a lower-case first letter yields no
    // name.
    EXPECT_EQ(NvKit::storyboardName("ProgressViewController"), StoryboardName::progressViewController);
    EXPECT_EQ(NvKit::storyboardName("progressViewController"), std::nullopt);
}

// A scene that is missing or of another class stops the program with a message naming it.
TEST(Storyboard, AMissingSceneIsAnInstallationFaultThatNamesIt) {
    QMainWindow window;
    window.show();
    NolvaneTest::AlertRecorder alerts;
    testing::internal::CaptureStderr();
    // CustomizeViewController was never registered in Content, so the typed request fails, and the
    // message must quote both the scene and the storyboard.
    EXPECT_EQ(Storyboard::named("Content").instantiate<QLabel>("CustomizeViewController", &window), nullptr);
    const std::string stderrText = testing::internal::GetCapturedStderr();

    EXPECT_NE(stderrText.find("\"CustomizeViewController\""), std::string::npos);
    EXPECT_NE(stderrText.find("\"Content\""), std::string::npos);
    ASSERT_EQ(alerts.count(), 1U);
    EXPECT_EQ(alerts.last().title, "Error");
    EXPECT_TRUE(alerts.last().message.contains("CustomizeViewController"));
    QTimer::singleShot(0, [&] { alerts.answer(); });
    EXPECT_EQ(runUntilExit(), 1);
}

TEST(Storyboard, ASceneOfAnotherClassIsAnInstallationFaultAndIsNotKept) {
    Storyboard& content = Storyboard::named("Content");
    QPointer<QWidget> made;
    // The factory records what it built in a QPointer, which becomes null once that widget is
    // destroyed.
    content.registerScene("DeviceInformationViewController", [&made](QWidget* parent) {
        made = new WelcomeViewController(parent);
        return made.data();
    });
    QMainWindow window;
    window.show();
    NolvaneTest::AlertRecorder alerts;
    testing::internal::CaptureStderr();
    // The scene is requested as ProgressViewController but built as WelcomeViewController, so the
    // type check fails; the expected class appears in the message with its namespace.
    EXPECT_EQ(content.instantiate<ProgressViewController>("DeviceInformationViewController", &window),
              nullptr);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_NE(stderrText.find("\"DeviceInformationViewController\""), std::string::npos);
    EXPECT_NE(stderrText.find("NvKit::ProgressViewController"), std::string::npos);
    // The mismatched widget has already been deleted, so nothing is left under the window.
    EXPECT_TRUE(made.isNull());
    ASSERT_EQ(alerts.count(), 1U);
}
