// Test main for programs that need a Qt main thread: the QCoreApplication lives on the thread that runs
// the tests, so code that hops to the main thread finds an event loop there (tests spin it while they wait).
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
