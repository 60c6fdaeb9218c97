/*
 * Exercises the threading helpers: the recursive per-object lock synchronized, the blocking queue
 * with timed takes and stoppable drains, the locked array, and the hops to the main thread and to
 * a worker. Hops to the main thread need its event loop to turn, and these tests turn it
 * themselves through spinUntil. Waits that must end in success go through TestSupport::patient.
 */
#include "Patience.h"
#include "Plinthkit/Source/CommonUtil/Synchronized.h"
#include "Plinthkit/Source/CommonUtil/Thread.h"
#include "Plinthkit/Source/DataStruct/BlockingQueue.h"
#include "Plinthkit/Source/DataStruct/ConcurrentArray.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

using namespace Plinthkit;

namespace {

// Spins the main thread's event loop until `done` holds (tests run on the main thread).
template <typename Predicate> bool spinUntil(Predicate done) {
    // Each round processes pending events for at most 1 ms and then sleeps 1 ms, so a worker
    // blocked in a hop to the main thread gets its call run; the result is what waitUntil reports.
    return TestSupport::waitUntil(done, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
}

} // namespace

TEST(Synchronized, IsRecursiveReturnsTheResultAndLeavesTheLockOnThrow) {
    int object = 0;
    // The inner call takes the same object's lock again on the same thread, and must still return
    // 7 + 1 = 8 rather than block.
    const int result = synchronized(&object, [&] { return synchronized(&object, [] { return 7; }) + 1; });
    EXPECT_EQ(result, 8);

    EXPECT_THROW(synchronized(&object, []() -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    // Another thread can enter after the throw: the lock was left.
    auto other = std::async(std::launch::async, [&] { return synchronized(&object, [] { return true; }); });
    // The other thread can only become ready if the throw released the lock; a lock left held
    // would make this wait run out.
    ASSERT_EQ(other.wait_for(TestSupport::patient(std::chrono::seconds(10))), std::future_status::ready);
    EXPECT_TRUE(other.get());
}

// Eight threads each add 10000 under one object's lock, so any lost update shows as a count below
// 80000.
TEST(Synchronized, SerialisesThreadsOnOneObject) {
    int object = 0;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                synchronized(&object, [&] { ++counter; });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 80000);
}

TEST(BlockingQueue, TakesInTheOrderAdded) {
    BlockingQueue<int> queue;
    queue.add(1);
    queue.add(2);
    EXPECT_EQ(queue.take(), 1);
    EXPECT_EQ(queue.take(), 2);
}

// The 20 ms sleep gives the consumer time to block in take; taken must still be false then, and
// join returns only after the add wakes it.
TEST(BlockingQueue, TakeBlocksUntilAnotherThreadAdds) {
    BlockingQueue<std::string> queue;
    std::atomic<bool> taken{false};
    std::thread consumer([&] {
        EXPECT_EQ(queue.take(), "late");
        taken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(taken);
    queue.add("late");
    consumer.join();
    EXPECT_TRUE(taken);
}

// Timed takes of 0.01, zero and negative time all give nothing; the queue afterwards still hands
// out 5 and then 6, so the expired takes consumed nothing.
TEST(BlockingQueue, TimedTakeThatExpiresRemovesNothing) {
    BlockingQueue<int> queue;
    EXPECT_FALSE(queue.take(0.01).has_value());
    EXPECT_FALSE(queue.take(0).has_value());
    EXPECT_FALSE(queue.take(-1).has_value());
    queue.add(5);
    EXPECT_EQ(queue.take(1.0), 5);
    // The expired takes left the queue as it was.
    queue.add(6);
    EXPECT_EQ(queue.take(), 6);
    EXPECT_FALSE(queue.take(0.001).has_value());
}

// Each producer adds 1..2000 and is paired with a consumer that takes 2000, so the sum must be 4 ×
// 2000 × 2001 / 2 = 8004000, and the queue ends empty.
TEST(BlockingQueue, ManyProducersAndConsumersLoseNothing) {
    BlockingQueue<int> queue;
    constexpr int producers = 4;
    constexpr int perProducer = 2000;
    std::atomic<long> sum{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&] {
            for (int i = 1; i <= perProducer; ++i) {
                queue.add(i);
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < perProducer; ++i) {
                sum += queue.take();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(sum, long(producers) * perProducer * (perProducer + 1) / 2);
    EXPECT_FALSE(queue.take(0).has_value());
}

// A drain hands over what is queued, oldest first, up to the most asked for: 1..5 drained by 3
// gives 1,2,3, and a further drain gives 4,5.
TEST(BlockingQueue, DrainTakesWhatIsThereInOrderUpToTheMost) {
    BlockingQueue<int> queue;
    std::stop_source never;
    for (int n = 1; n <= 5; ++n) {
        queue.add(n);
    }
    EXPECT_EQ(queue.drain(3, never.get_token()), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue.drain(10, never.get_token()), (std::vector<int>{4, 5}));
    // A most of 0 still takes one, so a drain that returns empty always means a stop.
    queue.add(6);
    queue.add(7);
    EXPECT_EQ(queue.drain(0, never.get_token()), std::vector<int>{6});
    EXPECT_EQ(queue.take(), 7);

    // An empty queue: the drain waits for the next add.
    std::promise<std::vector<int>> drained;
    // The drain runs on its own thread and returns through a promise, so the test can see it still
    // waiting after 20 ms.
    std::thread consumer([&] { drained.set_value(queue.drain(10, never.get_token())); });
    auto result = drained.get_future();
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    queue.add(8);
    ASSERT_EQ(result.wait_for(TestSupport::patient(std::chrono::seconds(30))), std::future_status::ready);
    EXPECT_EQ(result.get(), std::vector<int>{8});
    consumer.join();
}

// A consumer that sleeps in the queue can be told to stop; it then takes nothing, also when elements have
// come meanwhile, and they stay for the next consumer.
TEST(BlockingQueue, AStopEndsAWaitingDrainAndTakesNothing) {
    BlockingQueue<int> queue;
    std::stop_source stop;
    std::promise<std::vector<int>> drained;
    std::thread consumer([&] { drained.set_value(queue.drain(10, stop.get_token())); });
    auto result = drained.get_future();
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    stop.request_stop();
    ASSERT_EQ(result.wait_for(TestSupport::patient(std::chrono::seconds(30))), std::future_status::ready);
    EXPECT_TRUE(result.get().empty());
    consumer.join();

    queue.add(1);
    // With the stop already requested, the drain returns empty although 1 is queued, and that
    // element is then taken with a zero wait.
    EXPECT_TRUE(queue.drain(10, stop.get_token()).empty());
    EXPECT_EQ(queue.take(0), 1);
}

// Removal is first in, first out; removing from the emptied array throws logic_error instead of
// returning a value.
TEST(ConcurrentArray, RemovesInTheOrderAppendedAndRefusesAnEmptyRemove) {
    ConcurrentArray<std::string> array;
    array.append("one");
    array.append("two");
    EXPECT_EQ(array.count(), 2u);
    EXPECT_EQ(array.removeFirst(), "one");
    EXPECT_EQ(array.removeFirst(), "two");
    EXPECT_THROW(array.removeFirst(), std::logic_error);
}

// On the main thread the work has run by the time sycnOnMain returns, with no event loop turning.
TEST(Thread, SycnOnMainRunsInlineOnTheMainThread) {
    ASSERT_TRUE(Thread::isMainThread());
    bool ran = false;
    Thread::sycnOnMain([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// The values crossing the hop are plain on purpose: the hop itself must order them, and under
// ThreadSanitizer a hop that does not shows up here as a race.
TEST(Thread, SycnOnMainFromAWorkerRunsOnTheMainThreadBeforeReturning) {
    std::atomic<bool> returned{false};
    int sent = 0;
    int seen = 0;
    bool ranOnMain = false;
    int answer = 0;
    // sent is written before the hop and answer is changed after it, so seeing 7 inside and 42 + 1
    // = 43 afterwards needs the hop to order both directions.
    std::thread worker([&] {
        sent = 7;
        Thread::sycnOnMain([&] {
            ranOnMain = Thread::isMainThread();
            seen = sent;
            answer = seen * 6;
        });
        answer += 1;
        returned = true;
    });
    // The posted call runs only while the main thread processes events; without spinning, the
    // worker would stay blocked in the hop.
    EXPECT_TRUE(spinUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(answer, 43);
}

// An exception thrown by the work on the main thread must reach the worker's catch with its
// message unchanged.
TEST(Thread, SycnOnMainHandsWhatTheWorkThrewBackToTheCaller) {
    std::atomic<bool> returned{false};
    std::string caught;
    std::thread worker([&] {
        try {
            Thread::sycnOnMain([] { throw std::runtime_error("main said no"); });
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
        returned = true;
    });
    EXPECT_TRUE(spinUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(caught, "main said no");
}

TEST(Thread, SycnOnMainLetsTheCallerGoWhenTheCallIsDroppedUnrun) {
    std::atomic<bool> returned{false};
    bool ran = false;
    std::thread worker([&] {
        Thread::sycnOnMain([&] { ran = true; });
        returned = true;
    });
    // The main thread never runs its loop here; it throws the posted call away, as a closing application
    // does with the events still queued.
    for (int waited = 0; waited < 10000 && !returned; ++waited) {
        // Dropping the posted meta-call events for the application object discards the hop unrun.
        // The worker must still return within about 10000 rounds of 1 ms.
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(returned);
    worker.join();
    EXPECT_FALSE(ran);
}

TEST(Thread, AsycnOnChildMovesOffTheMainThreadAndStaysOnAWorker) {
    std::promise<std::thread::id> offMain;
    // Called from the main thread, the work runs on another thread, whose id comes back through
    // the promise.
    Thread::asycnOnChild([&] { offMain.set_value(std::this_thread::get_id()); });
    auto future = offMain.get_future();
    ASSERT_EQ(future.wait_for(TestSupport::patient(std::chrono::seconds(10))), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());

    std::thread::id workerId;
    std::thread::id ranOn;
    // Called from a worker, the work runs on that same worker; ranOn is read right after join with
    // no wait, so the work is expected to finish before the worker's lambda ends.
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        Thread::asycnOnChild([&] { ranOn = std::this_thread::get_id(); });
    });
    worker.join();
    EXPECT_EQ(ranOn, workerId);
}
