#include "NvKit/Source/AppDelegate/BaseAppDelegate.h"
#include "NvKit/Source/Controller/HomeMainWindowController.h"
#include "NvUsbKit/Source/UsbMoniter/UsbMoniter.h"

#include <QApplication>
#include <gtest/gtest.h>

using NvKit::BaseAppDelegate;
using NvKit::HomeMainWindowController;

namespace {

// A program's own window sets its title in its layout; the base replaces it with the program's name.
class TitledWindow : public HomeMainWindowController {
public:
    TitledWindow() { setWindowTitle("From the layout"); }
};

} // namespace

TEST(HomeMainWindowController, TakesTheProgramsDisplayNameWhenItFirstAppears) {
    QApplication::setApplicationDisplayName("Nolvane Test");
    TitledWindow window;
    EXPECT_EQ(window.windowTitle(), "From the layout");
    window.show();
    EXPECT_EQ(window.windowTitle(), "Nolvane Test");
    // Only once: a title set later stays.
    window.setWindowTitle("Later");
    window.hide();
    window.show();
    EXPECT_EQ(window.windowTitle(), "Later");
}

TEST(BaseAppDelegate, ReopenWithoutAVisibleWindowBringsEveryWindowBack) {
    BaseAppDelegate delegate;
    // No window at all.
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));

    QWidget first;
    QWidget second;
    // With a visible window nothing changes.
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(true));
    EXPECT_FALSE(first.isVisible());
    EXPECT_FALSE(second.isVisible());

    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_TRUE(first.isVisible());
    EXPECT_TRUE(second.isVisible());

    // Making the delegate started device monitoring; the test leaves no monitor thread behind.
    NvUsbKit::UsbMoniter::stopMoniter();
}
