#include "Plinthkit/Source/CommonUtil/Thread.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>

namespace Plinthkit {

namespace {

// Qt hands a queued call to the main thread through locks and atomics of its own, which ThreadSanitizer
// cannot see; without an order of our own, everything the closure reads or writes would look unordered
// with the caller. So the ticket is moved into Qt's call object while `handOver` is held, and the main
// thread takes `handOver` before it touches the ticket; the result comes back under `MainCall::mutex`.
// Recursive, because Qt destroys a moved-from copy of the ticket while the poster still holds it.
std::recursive_mutex handOver;

// One call waiting for the main thread. `work` is the caller's, which stays alive while the caller waits.
class MainCall {
public:
    explicit MainCall(const std::function<void()>& work)
        : work(work) {}

    void run() {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        finish(std::move(error));
    }

    void finish(std::exception_ptr error) {
        std::lock_guard lock(mutex);
        failure = std::move(error);
        done = true;
        finished.notify_all();
    }

    // Waits until the main thread ran the call or dropped it, and rethrows what the call threw. The error
    // is taken out, so the caller's thread alone releases it: libstdc++ counts exception references with
    // atomics that ThreadSanitizer does not see.
    void wait() {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return done; });
        if (auto error = std::exchange(failure, nullptr)) {
            lock.unlock();
            std::rethrow_exception(std::move(error));
        }
    }

private:
    const std::function<void()>& work;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;
};

// What Qt's queued call holds. Run, it runs the call; destroyed unrun (the application went away, or its
// posted events were removed), it still lets the caller go instead of leaving it waiting for ever.
class MainCallTicket {
public:
    explicit MainCallTicket(std::shared_ptr<MainCall> call)
        : call(std::move(call)) {}
    MainCallTicket(MainCallTicket&& other) noexcept
        : call(std::move(other.call)) {}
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
        std::lock_guard lock(handOver);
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
    MainCallTicket ticket(call);
    {
        std::lock_guard lock(handOver);
        QMetaObject::invokeMethod(app, std::move(ticket), Qt::QueuedConnection);
    }
    call->wait();
}

void Thread::asycnOnChild(std::function<void()> work) {
    if (!isMainThread()) {
        work();
        return;
    }
    // A thread of its own for each piece of work: it may block for a whole device time-out, and it must
    // not hold up other work behind it. Detached, so quitting never waits for a device that hangs.
    std::thread([work = std::move(work)] {
        pthread_setname_np(pthread_self(), "Plinthkit.bg");
        work();
    }).detach();
}

} // namespace Plinthkit
