// A program that quits while a guarded step is still queued: the application empties its event queue as
// it goes, and the step's guard state goes with it. This program makes its own application (its main
// makes none), so that the test can let it go.
#include "NvKit/Source/Controller/PageGuard.h"

#include <QCoreApplication>
#include <QPromise>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

TEST(PageGuardAtExit, AStepStillQueuedWhenTheApplicationGoesLetsItGo) {
    // A hang ends this program, and with it the test.
    ::alarm(30);
    int argc = 1;
    char name[] = "PageGuardExitTests";
    char* argv[] = {name, nullptr};
    bool ran = false;
    {
        QCoreApplication application(argc, argv);
        auto page = std::make_unique<NvKit::PageGuard>();
        QPromise<int> promise;
        page->then(promise.future(), [&ran](int) { ran = true; });
        // Settled on a worker, as a device operation is: the step is queued for the main thread, which
        // never runs it.
        std::thread([&promise] {
            promise.start();
            promise.addResult(1);
            promise.finish();
        }).join();
        // The page goes first: the queued step holds the last share of its guard's state.
        page.reset();
    }
    ::alarm(0);
    EXPECT_FALSE(ran);
}

} // namespace
