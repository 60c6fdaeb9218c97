#include "NvKit/Source/Controller/PageGuard.h"
#include "NvKit/Source/Model/NvError.h"
#include "Patience.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using NvKit::NvError;
using NvKit::PageGone;
using NvKit::PageGuard;

namespace {

// A page as every page holds its guard: a member, so it goes with the page.
class Page : public QWidget {
public:
    PageGuard guard;
};

bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Settles the promise on a thread of its own, as a device operation does.
void resolveOnWorker(QPromise<int>& promise, int value) {
    std::thread([&promise, value] {
        promise.start();
        promise.addResult(value);
        promise.finish();
    }).join();
}

template <typename Condition> bool spinUntil(Condition condition) {
    return TestSupport::waitUntil(condition, [] {
        QTest::qWait(5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
}

} // namespace

TEST(PageGuard, StepsRunOnTheMainThreadWithTheResultWhileThePageLives) {
    Page page;
    QPromise<int> promise;
    int seen = 0;
    int doubled = 0;
    bool allOnMain = true;
    auto first = page.guard.then(promise.future(), [&](int value) {
        seen = value;
        allOnMain = allOnMain && onMainThread();
        return value * 2;
    });
    page.guard.then(first, [&](int value) {
        doubled = value;
        allOnMain = allOnMain && onMainThread();
    });

    resolveOnWorker(promise, 21);
    ASSERT_TRUE(spinUntil([&] { return doubled != 0; }));
    EXPECT_EQ(seen, 21);
    EXPECT_EQ(doubled, 42);
    EXPECT_TRUE(allOnMain);
}

TEST(PageGuard, FailuresReachTheirHandlerOnTheMainThread) {
    Page page;
    QPromise<int> promise;
    std::optional<NvError> caught;
    auto read = page.guard.then(promise.future(), [](int value) { return value; });
    auto handled = page.guard.onFailed(read, [&](const NvError& error) {
        EXPECT_TRUE(onMainThread());
        caught = error;
        return -1;
    });
    std::thread([&promise] {
        promise.start();
        promise.setException(NvError(NvKit::DeviceCommuniteError::readParameterFailed));
        promise.finish();
    }).join();
    ASSERT_TRUE(spinUntil([&] { return handled.isFinished(); }));
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(*caught, NvKit::DeviceCommuniteError::readParameterFailed);
    EXPECT_EQ(handled.result(), -1);
}

// The page goes while its device work is still running: when the work ends, none of its steps runs, the
// chain still ends (nothing waits on it for ever), and the context object goes once nothing needs it.
// Qt's own assertion that a continuation's context is alive is on in this program.
TEST(PageGuard, APageDestroyedWhileItsChainIsPendingGetsNothingAndTheChainEnds) {
    auto* page = new Page;
    QPromise<int> promise;
    bool stepRan = false;
    bool handlerRan = false;
    auto read = page->guard.then(promise.future(), [&stepRan, page](int value) {
        stepRan = true;
        page->setWindowTitle(QString::number(value)); // would reach into a destroyed page
        return value;
    });
    auto end = page->guard.onFailed(read, [&handlerRan](const NvError&) {
        handlerRan = true;
        return 0;
    });
    QPointer<QObject> context = page->guard.context();
    delete page;
    EXPECT_FALSE(context.isNull()); // the chain still needs it

    resolveOnWorker(promise, 7);
    ASSERT_TRUE(spinUntil([&] { return end.isFinished(); }));
    EXPECT_FALSE(stepRan);
    EXPECT_FALSE(handlerRan);
    EXPECT_THROW(end.waitForFinished(), PageGone);

    // The futures hold the steps; once they are gone, so is the context.
    read = {};
    end = {};
    EXPECT_TRUE(spinUntil([&] { return context.isNull(); }));
}

TEST(PageGuard, ProgressFromAWorkerIsShownInOrderOnTheMainThreadUntilThePageGoes) {
    auto* page = new Page;
    std::vector<double> shown;
    bool allOnMain = true;
    std::function<void(double)> progress = page->guard.onMainThread<double>([&](double percent) {
        shown.push_back(percent);
        allOnMain = allOnMain && onMainThread();
    });
    std::thread([&progress] {
        for (double percent : {0.0, 42.4, 100.0}) {
            progress(percent);
        }
    }).join();
    ASSERT_TRUE(spinUntil([&] { return shown.size() == 3; }));
    EXPECT_EQ(shown, (std::vector<double>{0.0, 42.4, 100.0}));
    EXPECT_TRUE(allOnMain);

    QPointer<QObject> context = page->guard.context();
    std::thread([&progress] { progress(50.0); }).join(); // queued before the page goes
    delete page;
    std::thread([&progress] { progress(60.0); }).join();
    QTest::qWait(20);
    EXPECT_EQ(shown.size(), 3U);
    progress = nullptr;
    EXPECT_TRUE(spinUntil([&] { return context.isNull(); }));
}
