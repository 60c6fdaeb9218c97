/*
 * Checks that onAnyFailure, given a chain built with a page's PageGuard, calls its handler once,
 * on the main thread, with a PageFailure that tells how the chain ended, whatever the kind of
 * failure. It also checks that the handler never runs when the chain succeeds or the page is
 * already gone. Each case ends a QPromise on a joined worker thread, then pumps the event loop so
 * the queued main-thread work can run. PageFailure::of is also checked directly for its domain,
 * code, detail and error.
 */
#include "NvKit/Source/Controller/PageFailure.h"
#include "Patience.h"

#include <QCoreApplication>
#include <QPromise>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using NvKit::NvError;
using NvKit::onAnyFailure;
using NvKit::PageFailure;
using NvKit::PageGuard;

namespace {

class Page : public QWidget {
public:
    // The guard is a member, so it is destroyed with the page; the last test relies on this.
    PageGuard guard;
};

template <typename Condition> bool spinUntil(Condition condition) {
    // Pumps the event loop in 5 ms slices between checks, since the handler only arrives through
    // queued events on the main thread.
    return TestSupport::waitUntil(condition, [] { QTest::qWait(5); });
}

// Ends the promise on a thread of its own, as a device operation does: `end` reports its outcome.
void endOnWorker(QPromise<int>& promise, const std::function<void(QPromise<int>&)>& end) {
    // The thread is joined before returning, so the promise has already ended when the caller
    // starts pumping events, and the handler still has to come through the main thread's queue.
    std::thread([&promise, &end] {
        promise.start();
        end(promise);
        promise.finish();
    }).join();
}

template <typename E> std::function<void(QPromise<int>&)> failWith(E error) {
    // The error is kept by value as an exception_ptr, so any type, even an int, can be the
    // failure.
    return [error](QPromise<int>& promise) { promise.setException(std::make_exception_ptr(error)); };
}

TEST(PageFailure, EveryWayAChainCanFailRunsTheStepOnceOnTheMainThreadAndTellsWhatItWas) {
    struct Case {
        const char* name;
        std::function<void(QPromise<int>&)> end;
        QString text;
    };
    // The expected text follows the kind of failure. An NvError gives its domain, its code and any
    // detail. Another std::exception gives its type name and what(). A thrown non-exception and a
    // cancel each give a fixed text.
    const Case cases[] = {
        {"an error of the device layer, with its detail",
         failWith(NvError(NvKit::DfuDownloadError::downloadError, {.detail = "dfu-util ended with 74"})),
         "NvKit.DfuDownloadError error 1: dfu-util ended with 74"},
        {"an error of the device layer without detail", failWith(NvError(NvKit::DownloadError::rebootFailed)),
         "NvKit.DownloadError error 0"},
        {"another exception", failWith(std::runtime_error("the worker gave up")),
         "std::runtime_error: the worker gave up"},
        {"memory running out", failWith(std::bad_alloc()), "std::bad_alloc: std::bad_alloc"},
        {"something that is no exception", failWith(42), "unknown: a failure that is no std::exception"},
        {"a cancel", [](QPromise<int>& promise) { promise.future().cancel(); },
         "canceled: the work was canceled before it ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        QPromise<int> promise;
        // The failure passes through a step of the page, as in every page's chain.
        const QFuture<int> chain = page.guard.then(promise.future(), [](int value) { return value; });
        std::vector<QString> seen;
        bool onMain = false;
        onAnyFailure(page.guard, chain, [&](const PageFailure& failure) {
            seen.push_back(failure.text());
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        endOnWorker(promise, c.end);
        ASSERT_TRUE(spinUntil([&] { return !seen.empty(); }));
        // A further 10 ms gives a second call time to arrive, so the equality below shows that the
        // handler ran exactly once.
        QTest::qWait(10);
        EXPECT_EQ(seen, std::vector<QString>{c.text});
        EXPECT_TRUE(onMain);
    }
}

TEST(PageFailure, TheNvErrorComesWithItsDomainCodeAndContext) {
    const NvError error(NvKit::StHidDownloadError::hidFileAnalyzFailed, {.detail = "record 7"});
    const PageFailure failure = PageFailure::of(std::make_exception_ptr(error));
    EXPECT_EQ(failure.domain(), "NvKit.StHidDownloadError");
    EXPECT_EQ(failure.code(), 5);
    EXPECT_EQ(failure.detail(), "record 7");
    ASSERT_TRUE(failure.error());
    EXPECT_EQ(*failure.error(), NvKit::StHidDownloadError::hidFileAnalyzFailed);
    EXPECT_EQ(failure.text(), QString::fromUtf8(error.what()));

    const PageFailure other = PageFailure::of(std::make_exception_ptr(std::out_of_range("index 9")));
    EXPECT_EQ(other.domain(), "std::out_of_range");
    // A standard exception takes its type name as its domain but has no code and no NvError.
    EXPECT_FALSE(other.code());
    EXPECT_FALSE(other.error());
}

TEST(PageFailure, ASucceededChainOrAPageThatIsGoneRunsNothing) {
    {
        Page page;
        QPromise<int> promise;
        bool ran = false;
        onAnyFailure(page.guard, promise.future(), [&](const PageFailure&) { ran = true; });
        endOnWorker(promise, [](QPromise<int>& p) { p.addResult(7); });
        QTest::qWait(20);
        EXPECT_FALSE(ran);
    }
    auto* page = new Page;
    QPromise<int> promise;
    bool ran = false;
    onAnyFailure(page->guard, promise.future(), [&ran](const PageFailure&) { ran = true; });
    // The page is deleted before the worker fails, so the guard has to drop the handler; the 20 ms
    // wait gives a late call time to show up.
    delete page;
    endOnWorker(promise, failWith(std::runtime_error("late")));
    QTest::qWait(20);
    EXPECT_FALSE(ran);
}

} // namespace
