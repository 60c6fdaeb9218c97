/*
 * Checks the notification centre's two deliveries. Posting-thread observers run inside post on the
 * poster's thread; main-thread observers are queued and run only when the main loop processes
 * events. Also covers observers ended by removal or by destroying their context object, observers
 * that post and remove themselves while being called, and concurrent posts. Queued deliveries are
 * flushed with QCoreApplication::processEvents.
 */
#include "Patience.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using Plinthkit::Notification;
using Plinthkit::NotificationCenter;
using Delivery = NotificationCenter::Delivery;

namespace {

// Each test uses its own centre, so observers of one test never see another test's posts.
class NotificationCenterTest : public ::testing::Test {
protected:
    NotificationCenter center;
};

TEST_F(NotificationCenterTest, PostingThreadObserversRunInsidePostAndSeeOnlyTheirName) {
    std::vector<QString> seenByNamed;
    std::vector<QString> seenByAll;
    std::thread::id ranOn;
    // The observer named "A" sees only posts of "A"; the one added with an empty name sees every
    // post, "A" and "B" alike.
    center.addObserver("A", Delivery::postingThread, [&](const Notification& n) {
        seenByNamed.push_back(n.name + "=" + n.userInfo.value("k").toString());
        ranOn = std::this_thread::get_id();
    });
    center.addObserver({}, Delivery::postingThread,
                       [&](const Notification& n) { seenByAll.push_back(n.name); });

    std::thread::id poster;
    std::thread worker([&] {
        poster = std::this_thread::get_id();
        center.post("A", {{"k", "1"}});
        center.post("B");
        // Nothing queued: by the time post returns, the observers have run.
        EXPECT_EQ(seenByNamed.size(), 1U);
    });
    worker.join();

    EXPECT_EQ(seenByNamed, std::vector<QString>{"A=1"});
    EXPECT_EQ(seenByAll, (std::vector<QString>{"A", "B"}));
    EXPECT_EQ(ranOn, poster);
}

TEST_F(NotificationCenterTest, MainThreadObserversAreQueuedInPostOrderFromAnyThread) {
    std::vector<int> seen;
    bool allOnMain = true;
    center.addObserver("N", Delivery::mainThread, [&](const Notification& n) {
        seen.push_back(n.userInfo.value("i").toInt());
        allOnMain = allOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
    });

    // Even a post made on the main thread is queued, so seen stays empty until processEvents; the
    // worker's posts then follow it in order 1, 2, 3.
    center.post("N", {{"i", 1}});
    EXPECT_TRUE(seen.empty()) << "a main-thread observer must not run inside post, even on the main thread";
    std::thread worker([&] {
        center.post("N", {{"i", 2}});
        center.post("N", {{"i", 3}});
    });
    worker.join();
    EXPECT_TRUE(seen.empty());

    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(allOnMain);
}

TEST_F(NotificationCenterTest, PostUnderALockThatTheMainThreadObserverTakesDoesNotDeadlock) {
    std::mutex registry;
    int handled = 0;
    center.addObserver("changed", Delivery::mainThread, [&](const Notification&) {
        std::lock_guard guard(registry);
        ++handled;
    });

    // The main thread does not spin its loop while it waits: a post that waited for the observer would
    // never return.
    auto posted = std::async(std::launch::async, [&] {
        // The poster holds registry while posting and the observer needs registry, so post can
        // return here only if it queues the call rather than running it.
        std::lock_guard guard(registry);
        center.post("changed");
    });
    ASSERT_EQ(posted.wait_for(TestSupport::patient(std::chrono::seconds(30))), std::future_status::ready);

    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 1);
}

TEST_F(NotificationCenterTest, EndedObserversGetNoFurtherDeliveriesNotEvenQueuedOnes) {
    struct Case {
        const char* how;
        bool byContext;
    };
    for (const Case& c : {Case{"context destroyed", true}, Case{"observer removed", false}}) {
        SCOPED_TRACE(c.how);
        int calls = 0;
        auto context = std::make_unique<QObject>();
        // Each round posts once while the observer lives and ends it before any event is
        // processed, so the already queued delivery must be dropped too and calls stays 0.
        const auto id = center.addObserver(
            "N", Delivery::mainThread, [&](const Notification&) { ++calls; }, context.get());
        center.post("N");
        if (c.byContext) {
            context.reset();
        } else {
            center.removeObserver(id);
        }
        center.post("N");
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 0);
    }
}

TEST_F(NotificationCenterTest, ObserversMayPostAndRemoveThemselvesWhileBeingDelivered) {
    int firstCalls = 0;
    int secondCalls = 0;
    NotificationCenter::ObserverId first = 0;
    // first is filled in after addObserver returns; the lambda captures it by reference, so the
    // removal inside uses the real id. The second post of "A" then reaches no one, and the "B"
    // posted during delivery is delivered once.
    first = center.addObserver("A", Delivery::postingThread, [&](const Notification&) {
        ++firstCalls;
        center.removeObserver(first);
        center.post("B");
    });
    center.addObserver("B", Delivery::postingThread, [&](const Notification&) { ++secondCalls; });

    center.post("A");
    center.post("A");

    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 1);
}

TEST_F(NotificationCenterTest, ConcurrentPostsEachReachAnObserverExactlyOnce) {
    std::atomic<int> calls{0};
    center.addObserver("N", Delivery::postingThread, [&](const Notification&) { calls.fetch_add(1); });
    constexpr int threads = 4;
    constexpr int postsEach = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < postsEach; ++i) {
                center.post("N");
                // Observers come and go meanwhile; they must not disturb the counted one.
                const auto id = center.addObserver("N", Delivery::mainThread, [](const Notification&) {});
                center.removeObserver(id);
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    QCoreApplication::processEvents();
    // 4 threads × 200 posts must give exactly 800 calls; the extra main-thread observers are
    // removed right after being added.
    EXPECT_EQ(calls.load(), threads * postsEach);
}

} // namespace
