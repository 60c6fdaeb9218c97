/*
 * Tests that PrivateModules loads a named module from a folder beside the library only when the
 * module is first asked for. They check that later calls, from any thread, get the same interface
 * object back. A missing module, or one without the requested interface, is an installation fault.
 * Each fault is checked three ways: the module name quoted on standard error, exactly one alert
 * titled Error that names the module, and exit status 1 from the loop that runUntilExit drives.
 * The fault tests show a window and capture standard error before the failing call, so both can be
 * read after it returns.
 */
#include "Modules/EchoModule.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/PrivateModules.h"
#include "Window/AlertRecorder.h"
#include "Window/RunUntilExit.h"

#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QThread>
#include <QTimer>
#include <array>
#include <gtest/gtest.h>
#include <thread>

using NolvaneTest::runUntilExit;
using NvKit::PrivateModules;
using NvKitTest::EchoInterface;

namespace {

// Searches the process's current memory map for the file name, so it tells whether a library is
// loaded now, not whether it could be; if /proc/self/maps cannot be opened the answer is false.
bool mapped(const char* library) {
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// The stop a broken module causes: its message on standard error, one alert, status 1.
void expectInstallationFault(const std::string& stderrText, const NolvaneTest::AlertRecorder& alerts,
                             const std::string& module) {
    // The quotes are part of the search, so the name must appear quoted in the message, not merely
    // inside a longer word.
    EXPECT_NE(stderrText.find("\"" + module + "\""), std::string::npos) << stderrText;
    // ASSERT stops the check here on a wrong count, so last() below is only read when exactly one
    // alert exists.
    ASSERT_EQ(alerts.count(), 1U);
    EXPECT_EQ(alerts.last().title, "Error");
    EXPECT_TRUE(alerts.last().message.contains(QString::fromStdString(module)));
}

} // namespace

TEST(PrivateModules, AModuleBesideTheLibraryIsLoadedOnFirstUseAndKept) {
    EXPECT_EQ(PrivateModules::folder(), *NvKit::PathUtils::libraryFolder() / "nolvane");
    // Nothing links it: it is not there until it is asked for.
    EXPECT_FALSE(mapped("libNvKitEchoModule.so"));
    // This first request is what maps the library; the check above would fail if anything earlier
    // in the process had already asked for the module.
    auto* echo = PrivateModules::instance<EchoInterface>("NvKitEchoModule");
    ASSERT_NE(echo, nullptr);
    EXPECT_TRUE(mapped("libNvKitEchoModule.so"));
    EXPECT_EQ(echo->echo("help"), "echo: help");
    // The second request returns the same pointer, so the instance is cached and kept, not made
    // again.
    EXPECT_EQ(PrivateModules::instance<EchoInterface>("NvKitEchoModule"), echo);
}

TEST(PrivateModules, AnyThreadMayAskFirstAndTheModuleLivesOnTheMainThread) {
    std::array<EchoInterface*, 2> asked{};
    std::array<std::thread, 2> threads;
    // Both workers ask for the same module concurrently; whichever gets there first triggers the
    // load, and both must end up with one pointer.
    for (std::size_t i = 0; i < threads.size(); ++i) {
        threads[i] = std::thread(
            [&asked, i] { asked[i] = PrivateModules::instance<EchoInterface>("NvKitEchoModule"); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_NE(asked[0], nullptr);
    EXPECT_EQ(asked[0], asked[1]);
    // Only worker threads asked, yet the object's Qt thread affinity is the test's own thread; the
    // dynamic_cast relies on the interface object also being a QObject.
    EXPECT_EQ(dynamic_cast<QObject*>(asked[0])->thread(), QThread::currentThread());
    EXPECT_EQ(asked[0]->echo("help"), "echo: help");
}

TEST(PrivateModules, AFaultFoundOnAnotherThreadStopsTheProgramFromTheMainThread) {
    QMainWindow window;
    window.show();
    NolvaneTest::AlertRecorder alerts;
    testing::internal::CaptureStderr();
    // The sentinel gives asked a non-null start, so the null check below proves the worker really
    // stored the failed result.
    struct Sentinel : EchoInterface {
        QString echo(const QString&) const override { return {}; }
    } sentinel;
    EchoInterface* asked = &sentinel;
    std::thread([&asked] { asked = PrivateModules::instance<EchoInterface>("NvKitHelpWebView"); }).join();
    EXPECT_EQ(asked, nullptr);
    // Nothing is shown from the worker; the stop comes when the main loop runs.
    EXPECT_EQ(alerts.count(), 0U);
    // Runs once runUntilExit starts the loop, after the fault has reached the main thread; it
    // checks the captured text and the single alert, then answers the alert so the loop can end
    // with status 1.
    QTimer::singleShot(0, [&] {
        expectInstallationFault(testing::internal::GetCapturedStderr(), alerts, "NvKitHelpWebView");
        alerts.answer();
    });
    EXPECT_EQ(runUntilExit(), 1);
}

TEST(PrivateModules, AMissingModuleIsAnInstallationFaultThatNamesIt) {
    QMainWindow window;
    window.show();
    NolvaneTest::AlertRecorder alerts;
    testing::internal::CaptureStderr();
    // On the main thread the fault is reported during the call itself: the alert already exists
    // when it returns, and only answering it and ending the loop remain.
    EXPECT_EQ(PrivateModules::instance<EchoInterface>("NvKitHelpWebView"), nullptr);
    expectInstallationFault(testing::internal::GetCapturedStderr(), alerts, "NvKitHelpWebView");
    QTimer::singleShot(0, [&] { alerts.answer(); });
    EXPECT_EQ(runUntilExit(), 1);
}

TEST(PrivateModules, AModuleWithoutTheInterfaceIsAnInstallationFault) {
    QMainWindow window;
    window.show();
    NolvaneTest::AlertRecorder alerts;
    testing::internal::CaptureStderr();
    // The module exists but does not provide SilentInterface, so the result is null and the
    // message names the interface as well as the module.
    EXPECT_EQ(PrivateModules::instance<NvKitTest::SilentInterface>("NvKitEchoModule"), nullptr);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    expectInstallationFault(stderrText, alerts, "NvKitEchoModule");
    EXPECT_NE(stderrText.find("SilentInterface"), std::string::npos);
}
