// File → Quit while local clients hold the help page's server with requests they send a byte at a time:
// the program ends as at any other time, and their connections are closed.
#include "DrivenProgram.h"
#include "EmulatedDevices.h"
#include "LocalClients/LocalClient.h"
#include "VirtualDisplay.h"

#include <QTemporaryDir>
#include <QUrl>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace Harness {
namespace {

using namespace std::chrono_literals;
using NolvaneTest::Drip;
using NolvaneTest::LocalClient;

TEST(HelpQuit, FileQuitEndsTheProgramWithSlowClientsOnTheHelpServer) {
    QTemporaryDir root;
    const VirtualDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    // The mock USB bus the program runs on, with nothing plugged in.
    const EmulatedDevices devices;
    DrivenProgram p(DrivenProgram::Setup{display.name(),
                                         root.filePath("run"),
                                         EmulatedDevices::writeResources(root.filePath("resources")),
                                         {},
                                         {}});

    p.menu("Help", "Nolvane Help");
    p.waitFor(Sel::name("HelpViewController"));
    QUrl start;
    p.eventually(
        [&] {
            start = QUrl(p.property(Sel::cls("QWebEngineView"), "url").toString());
            return start.port() > 0;
        },
        "the help page to load from its server");
    std::vector<LocalClient> slow;
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(slow.emplace_back(static_cast<std::uint32_t>(start.port())).connected());
    }
    {
        const Drip drip(slow, 400ms);
        p.menu("File", "Quit");
        EXPECT_EQ(p.waitForExit(), 0);
    }
    for (const LocalClient& client : slow) {
        EXPECT_TRUE(client.untilClosed().closed);
    }
    EXPECT_THAT(p.errorLines(), testing::IsEmpty()) << p.standardError().toStdString();
}

} // namespace
} // namespace Harness
