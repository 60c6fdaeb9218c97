// The delegate's launch steps that the program's own runs do not show: the Help item's removal and the
// crash reporter.
#include "App/AppDelegate/AppDelegate.h"
#include "App/AppDelegate/CrashReporter.h"
#include "AppTestBed.h"
#include "NvUsbKit/Source/UsbMoniter/UsbMoniter.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QTemporaryDir>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace AppTest {
namespace {

using Nolvane::AppDelegate;
using Nolvane::CrashReporter;

QStringList menuTitles(const QMenuBar& bar) {
    QStringList titles;
    for (const QAction* item : bar.actions()) {
        titles << item->text();
    }
    return titles;
}

class AppDelegateTest : public AppTestBed {
protected:
    void TearDown() override {
        // Making the delegate started device monitoring.
        NvUsbKit::UsbMoniter::stopMoniter();
        AppTestBed::TearDown();
    }
};

TEST_F(AppDelegateTest, TheHelpSwitchRemovesTheFirstItemTitledExactlyHelp) {
    AppDelegate delegate;
    for (const bool help : {false, true}) {
        auto config = shippedConfig();
        config.help = help;
        Nolvane::AppConfigUtils::overrideConfig(config);
        QMainWindow window;
        // As they read: the keyboard letter's mark is no part of the title, an ampersand doubled is one.
        for (const char* title : {"help", "Help ", "H&&elp", "&Help", "Help"}) {
            window.menuBar()->addMenu(title);
        }
        ASSERT_EQ(AppDelegate::mainMenu(), window.menuBar());
        delegate.removeHelpMenuIfDisabled();
        EXPECT_EQ(menuTitles(*window.menuBar()),
                  help ? QStringList({"help", "Help ", "H&&elp", "&Help", "Help"})
                       : QStringList({"help", "Help ", "H&&elp", "Help"}))
            << "help " << help;
    }
    // Without a main menu there is nothing to remove.
    EXPECT_EQ(AppDelegate::mainMenu(), nullptr);
    delegate.removeHelpMenuIfDisabled();
}

QStringList reports(const QTemporaryDir& caches) {
    QStringList texts;
    const QDir folder(caches.filePath("crash-reports"));
    for (const QString& name : folder.entryList({"crash-*.txt"}, QDir::Files)) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        texts << QString::fromUtf8(file.readAll());
    }
    return texts;
}

TEST(CrashReporter, AFatalSignalOrAnUncaughtExceptionLeavesAReportInTheCacheFolder) {
    // Forked as it is, so the dying copy writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    QCoreApplication::setApplicationName("Nolvane");
    QTemporaryDir caches;
    const std::filesystem::path folder = caches.path().toStdString();
    EXPECT_EXIT(
        {
            CrashReporter::start(folder, true);
            std::raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(
        {
            CrashReporter::start(folder, true);
            std::thread([] { throw std::runtime_error("the disk is on fire"); }).join();
        },
        testing::KilledBySignal(SIGABRT), "");
    const QStringList written = reports(caches);
    ASSERT_EQ(written.size(), 2) << written.join("\n---\n").toStdString();
    const QString all = written.join('\n');
    EXPECT_TRUE(all.contains("Ended by: SIGSEGV")) << all.toStdString();
    EXPECT_TRUE(all.contains("Ended by: SIGABRT")) << all.toStdString();
    EXPECT_TRUE(all.contains("Uncaught exception: the disk is on fire")) << all.toStdString();
    for (const QString& report : written) {
        EXPECT_TRUE(report.startsWith("Nolvane")) << report.toStdString();
        EXPECT_TRUE(report.contains("Stack:\n")) << report.toStdString();
    }
}

} // namespace
} // namespace AppTest
