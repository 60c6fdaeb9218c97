#pragma once

// Background work on threads that have an owner and a name: device operations, listings, anything that
// may block for long (a HID read waits up to 20 s), so that none of it sits on Qt's small shared pool.
//
// A Worker is one thread that runs the bodies given to it one after another, in the order given. run()
// makes the promise, queues the body and returns the future at once; the future ends with what the body
// returns, or fails with what it throws:
//
//     Plinthkit::Worker worker("NvListing");                     // the thread starts with the first body
//     QFuture<int> count = worker.run([] { return countDevices(); });   // returns at once
//     count.then(context, [](int n) { ... });                   // on the context's thread, after the body
//
// The context object must outlive the chain (a page uses its PageGuard, which does). Every device runs
// its operations on a Worker of its own (NvIDevice). Progress callbacks are called on the worker's thread:
// hop to the main thread with a queued call, never a blocking one, because the main thread may be waiting
// for the worker (see Stopping). A body that asks its own worker for more work gets it done at once, in
// place: waiting in the queue behind itself would never end.
//
// Worker::spawn(name, body) runs one body on a thread of its own that ends with it, for work that must not
// queue behind anything else.
//
// Stopping. stop() and the destructor refuse new bodies, drop the queued ones (their futures end
// canceled), tell the running one to stop and wait for it. A body hears of it through stopRequested() and
// pause(): the HID exchange sends nothing once its worker is told to stop, and a pause ends at once, so
// stopping waits at most for the exchange in flight. Every worker still running is stopped and joined this
// way when the QCoreApplication is destroyed (or at exit without one), before any static object is
// destroyed, so no worker touches anything that is already gone. (What the settings and seams hand out
// outlives the workers anyway; see Setting.)

#include <QFuture>
#include <QPromise>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace Plinthkit {

class Worker {
public:
    template <typename Body> using ResultOf = std::remove_cvref_t<std::invoke_result_t<Body&>>;

    // The thread starts with the first body and takes the name (at most 15 characters reach the system).
    explicit Worker(std::string name);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Queues `body` behind the bodies given before; its future ends with the body's result or error.
    template <typename Body> QFuture<ResultOf<Body>> run(Body body) {
        auto task = std::make_unique<Task<ResultOf<Body>, Body>>(std::move(body));
        QFuture<ResultOf<Body>> future = task->promise.future();
        if (isCurrent()) {
            task->run();
        } else {
            post(std::move(task));
        }
        return future;
    }

    // Runs `body` at once on the calling thread and gives its settled future: for an owner that nothing
    // can keep alive on another thread.
    template <typename Body> static QFuture<ResultOf<Body>> runHere(Body body) {
        Task<ResultOf<Body>, Body> task(std::move(body));
        QFuture<ResultOf<Body>> future = task.promise.future();
        task.run();
        return future;
    }

    // Runs `body` on a new thread of its own, which ends with it.
    template <typename Body> static QFuture<ResultOf<Body>> spawn(std::string name, Body body) {
        auto task = std::make_unique<Task<ResultOf<Body>, Body>>(std::move(body));
        QFuture<ResultOf<Body>> future = task->promise.future();
        postAlone(std::move(name), std::move(task));
        return future;
    }

    // Refuses new bodies, drops the queued ones, tells the running one to stop and waits for it.
    void stop();

    // Whether the calling thread is this worker's.
    bool isCurrent() const;

    // For a body: whether the worker it runs on has been told to stop. False off a worker.
    static bool stopRequested();
    // For a body: waits `duration`, or less when its worker is told to stop; whether the whole pause
    // passed. Off a worker, a plain sleep.
    static bool pause(std::chrono::milliseconds duration);

    // Stops and joins every worker and refuses bodies from then on: the end of the application.
    static void stopAll();

    // The machinery below is the implementation's.
    struct Core;
    struct Job {
        virtual ~Job() = default;
        virtual void run() = 0;
    };

    template <typename T, typename Body> struct Task final : Job {
        // Started at once: a future that is waited for before its body runs is waited for, not empty.
        explicit Task(Body work)
            : body(std::move(work)) {
            promise.start();
        }

        void run() override {
            try {
                if constexpr (std::is_void_v<T>) {
                    (*body)();
                } else {
                    promise.addResult((*body)());
                }
            } catch (...) {
                promise.setException(std::current_exception());
            }
            // What the body holds goes before anyone sees the future finished.
            body.reset();
            promise.finish();
        }

        // Declared first, so it goes last: a task that never ran lets go of its body before the promise,
        // destroyed unfinished, cancels the future.
        QPromise<T> promise;
        std::optional<Body> body;
    };

private:
    void post(std::unique_ptr<Job> job);
    static void postAlone(std::string name, std::unique_ptr<Job> job);
    static void halt(const std::shared_ptr<Core>& core);

    std::shared_ptr<Core> core;
};

} // namespace Plinthkit
