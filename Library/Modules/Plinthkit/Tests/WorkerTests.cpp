#include "Plinthkit/Source/CommonUtil/Worker.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Plinthkit;
using namespace std::chrono_literals;

namespace {

std::string threadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// A gate that a body waits at until the test opens it.
class Gate {
public:
    void open() { opened.set_value(); }
    void pass() const { gate.wait(); }

private:
    std::promise<void> opened;
    std::shared_future<void> gate = opened.get_future().share();
};

} // namespace

TEST(Worker, RunsTheBodyOnItsNamedThreadAndSettlesTheFuture) {
    Worker worker("TestWorker");
    const auto caller = std::this_thread::get_id();
    QFuture<std::string> named = worker.run([caller] {
        EXPECT_NE(std::this_thread::get_id(), caller);
        return threadName();
    });
    EXPECT_EQ(named.result(), "TestWorker");

    QFuture<int> failing = worker.run([]() -> int { throw std::runtime_error("no reply"); });
    EXPECT_THROW(failing.waitForFinished(), std::runtime_error);

    QFuture<void> nothing = worker.run([] {});
    nothing.waitForFinished();
    EXPECT_TRUE(nothing.isFinished());
    EXPECT_FALSE(nothing.isCanceled());
}

TEST(Worker, BodiesOfOneWorkerRunInTurnWhileAnotherWorkerGoesOn) {
    Worker slow("slow");
    Worker other("other");
    Gate gate;
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<QFuture<void>> turns;
    for (int i = 0; i < 5; ++i) {
        turns.push_back(slow.run([&, i] {
            overlapped = overlapped || inside.fetch_add(1) != 0;
            if (i == 0) {
                gate.pass();
            }
            std::lock_guard lock(mutex);
            order.push_back(i);
            inside.fetch_sub(1);
        }));
    }
    // The first body holds its worker; the other worker is not held up by it.
    EXPECT_EQ(other.run([] { return 7; }).result(), 7);
    EXPECT_FALSE(turns.back().isFinished());
    gate.open();
    for (auto& turn : turns) {
        turn.waitForFinished();
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(overlapped);
}

TEST(Worker, ABodyThatAsksItsOwnWorkerGetsTheWorkDoneInPlace) {
    Worker worker("nested");
    const int value = worker.run([&worker] { return worker.run([] { return 41; }).result() + 1; }).result();
    EXPECT_EQ(value, 42);
}

TEST(Worker, StoppingEndsTheRunningBodyAtItsNextPauseAndCancelsTheQueue) {
    auto worker = std::make_unique<Worker>("stopping");
    Gate started;
    std::atomic<bool> pauseEnded{false};
    std::atomic<bool> sawStop{false};
    QFuture<bool> running = worker->run([&] {
        started.open();
        // A pause far longer than the test: only the stop can end it.
        const bool whole = Worker::pause(std::chrono::hours(1));
        pauseEnded = true;
        sawStop = Worker::stopRequested();
        return whole;
    });
    QFuture<int> queued = worker->run([] { return 1; });
    started.pass();
    EXPECT_FALSE(Worker::stopRequested()) << "off a worker nothing is ever asked to stop";

    worker->stop();
    EXPECT_TRUE(pauseEnded) << "stop() waits for the running body";
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(running.result());
    EXPECT_TRUE(queued.isCanceled());
    EXPECT_EQ(queued.resultCount(), 0);
    // A stopped worker takes nothing more.
    EXPECT_TRUE(worker->run([] { return 2; }).isCanceled());
    worker.reset();
}

// A device operation holds its device, and with it the device's worker: when the operation lets go of the
// last reference, the worker is destroyed on its own thread.
TEST(Worker, AWorkerWhoseLastOwnerGoesInsideItsOwnBodyEndsCleanly) {
    struct Owner {
        Worker worker{"owned"};
    };
    auto owner = std::make_shared<Owner>();
    Worker& worker = owner->worker;
    QFuture<void> last = worker.run([held = std::move(owner)] {});
    owner.reset();
    last.waitForFinished();
    EXPECT_FALSE(last.isCanceled());
    // The finished thread is joined by the next worker made.
    Worker next("next");
    EXPECT_EQ(next.run([] { return 3; }).result(), 3);
}

TEST(Worker, SpawnedBodiesRunAtOnceEachOnAThreadOfItsOwn) {
    Gate gate;
    QFuture<std::string> first = Worker::spawn("spawned", [&gate] {
        gate.pass();
        return threadName();
    });
    // The first one waits at the gate; the second does not wait behind it.
    EXPECT_EQ(Worker::spawn("second", [] { return 5; }).result(), 5);
    gate.open();
    EXPECT_EQ(first.result(), "spawned");
}

// What the end of the application does: every worker is stopped and joined before anything static goes.
TEST(WorkerDeathTest, TheEndOfTheApplicationStopsAndJoinsEveryWorker) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* leaked = new Worker("leaked"); // never destroyed, as a listed device's worker
            std::atomic<bool> ended{false};
            Gate started;
            leaked->run([&] {
                started.open();
                Worker::pause(std::chrono::hours(1));
                ended = true;
            });
            started.pass();
            Worker::stopAll();
            const bool refused = leaked->run([] {}).isCanceled() && Worker::spawn("late", [] {}).isCanceled();
            std::_Exit(ended && refused ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
