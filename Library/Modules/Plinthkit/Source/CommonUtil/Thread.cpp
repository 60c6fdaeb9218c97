#include "Plinthkit/Source/CommonUtil/Thread.h"

#include "Plinthkit/Source/CommonUtil/Worker.h"

#include <QCoreApplication>
#include <QThread>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace Plinthkit {

namespace {

// Qt moves a queued call's functor into a call object on the posting thread, then runs and destroys it on
// the main thread, ordering the two with locks and atomics of its own that ThreadSanitizer cannot see;
// without an order of our own, everything the call reads or writes would look unordered with the caller.
// So the hop orders itself, in two steps that never hold a lock across a call into Qt (Qt may destroy a
// dropped call while it holds its own event-queue lock):
// - the ticket fills in its state under a lock chosen by its own address, and the main thread takes the
//   state out under the same lock;
// - the caller marks its call posted once Qt has queued it, and the main thread waits for that mark before
//   it runs or drops the call, so that what Qt allocated for the post is ordered before Qt frees it.
// The result comes back under `MainCall::mutex`.
std::mutex& lockAt(const void* where) {
    static std::array<std::mutex, 64> locks;
    return locks[(reinterpret_cast<std::uintptr_t>(where) / alignof(std::max_align_t)) % locks.size()];
}

// One call waiting for the main thread. `work` is the caller's, which stays alive while the caller waits.
class MainCall {
public:
    explicit MainCall(const std::function<void()>& work)
        : work(work)
        , caller(std::this_thread::get_id()) {}

    // On the caller's thread, once Qt has queued the call (or refused it).
    void markPosted() {
        std::lock_guard lock(mutex);
        posted = true;
        changed.notify_all();
    }

    void run() {
        awaitPosted();
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        finish(std::move(error));
    }

    void finish(std::exception_ptr error) {
        awaitPosted();
        std::lock_guard lock(mutex);
        failure = std::move(error);
        done = true;
        changed.notify_all();
    }

    // Waits until the main thread ran the call or dropped it, and rethrows what the call threw. The error
    // is taken out, so the caller's thread alone releases it: libstdc++ counts exception references with
    // atomics that ThreadSanitizer does not see.
    void wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return done; });
        if (auto error = std::exchange(failure, nullptr)) {
            lock.unlock();
            std::rethrow_exception(std::move(error));
        }
    }

private:
    // Qt drops a call it refuses on the caller's own thread, before the caller could mark it posted.
    void awaitPosted() {
        if (std::this_thread::get_id() == caller) {
            return;
        }
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return posted; });
    }

    const std::function<void()>& work;
    const std::thread::id caller;
    std::mutex mutex;
    std::condition_variable changed;
    bool posted = false;
    bool done = false;
    std::exception_ptr failure;
};

// What Qt's queued call holds. Run, it runs the call; destroyed unrun (the application went away, or its
// posted events were removed), it still lets the caller go instead of leaving it waiting for ever.
class MainCallTicket {
public:
    explicit MainCallTicket(std::shared_ptr<MainCall> pending) {
        std::lock_guard lock(lockAt(this));
        call = std::move(pending);
    }
    MainCallTicket(MainCallTicket&& other) noexcept {
        auto moved = other.take();
        std::lock_guard lock(lockAt(this));
        call = std::move(moved);
    }
    MainCallTicket(const MainCallTicket&) = delete;
    MainCallTicket& operator=(const MainCallTicket&) = delete;
    MainCallTicket& operator=(MainCallTicket&&) = delete;

    ~MainCallTicket() {
        if (auto pending = take()) {
            pending->finish(nullptr);
        }
    }

    void operator()() {
        if (auto pending = take()) {
            pending->run();
        }
    }

private:
    std::shared_ptr<MainCall> take() {
        std::lock_guard lock(lockAt(this));
        return std::move(call);
    }

    std::shared_ptr<MainCall> call;
};

} // namespace

bool Thread::isMainThread() {
    const auto* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void Thread::sycnOnMain(const std::function<void()>& work) {
    auto* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    auto call = std::make_shared<MainCall>(work);
    QMetaObject::invokeMethod(app, MainCallTicket(call), Qt::QueuedConnection);
    call->markPosted();
    call->wait();
}

void Thread::asycnOnChild(std::function<void()> work) {
    if (!isMainThread()) {
        work();
        return;
    }
    // A worker of its own for each piece of work: it may block for a whole device time-out, and it must
    // not hold up other work behind it.
    Worker::spawn("Plinthkit.child", std::move(work));
}

} // namespace Plinthkit
