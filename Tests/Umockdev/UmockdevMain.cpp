// Test main for programs that run against the mock USB bus: it re-executes the program under the umockdev
// preload library (so neither ctest nor test discovery needs a wrapper), makes the test bed before any test
// can touch udev or hidapi, and gives the tests a Qt main thread. Built with NOLVANE_UMOCKDEV_WIDGETS, the
// application is a QApplication (offscreen unless the environment names a platform), for widget tests.
#include "UmockdevHarness.h"

#ifdef NOLVANE_UMOCKDEV_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (!NolvaneTest::UmockdevHarness::setUpProcess(argv)) {
        return 1;
    }
#ifdef NOLVANE_UMOCKDEV_WIDGETS
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    NolvaneTest::UmockdevHarness::release();
    return result;
}
