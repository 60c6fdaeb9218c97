#include "Plinthkit/Source/CommonUtil/Worker.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace Plinthkit {

struct Worker::Core {
    explicit Core(std::string name, bool alone)
        : name(std::move(name))
        , alone(alone) {}

    const std::string name;
    // The thread ends after its one body (Worker::spawn).
    const bool alone;
    std::atomic<bool> stopping{false};

    std::mutex mutex;
    std::condition_variable wake; // a body came, or the worker is told to stop
    std::condition_variable done; // the thread has ended
    std::deque<std::unique_ptr<Job>> jobs;
    std::thread thread;
    bool running = false;
};

namespace {

// The worker whose thread this is.
thread_local Worker::Core* current = nullptr;

// Every worker, so that the end of the application can stop them all. Never destroyed: workers may end
// while the process is going.
struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<Worker::Core>> workers;
    // Threads whose worker went while they ran (it was destroyed on its own thread, or it ran one body):
    // joined once they have ended, by the next worker made, and at the end whatever they do.
    std::vector<std::pair<std::thread, std::shared_ptr<Worker::Core>>> orphans;
    std::atomic<bool> closed{false};
};

Registry& registry() {
    static Registry* instance = [] {
        auto* made = new Registry;
        // The application object goes before any static object, and every worker with it. Without one,
        // at exit.
        qAddPostRoutine(&Worker::stopAll);
        std::atexit(&Worker::stopAll);
        return made;
    }();
    return *instance;
}

bool ended(Worker::Core& core) {
    std::lock_guard lock(core.mutex);
    return !core.running;
}

// Joins the threads left to the registry, those that have ended or (`all`) every one, and forgets
// workers that are gone.
void reap(bool all) {
    auto& r = registry();
    std::vector<std::pair<std::thread, std::shared_ptr<Worker::Core>>> joining;
    {
        std::lock_guard lock(r.mutex);
        const auto kept = std::partition(r.orphans.begin(), r.orphans.end(),
                                         [all](auto& entry) { return !all && !ended(*entry.second); });
        std::move(kept, r.orphans.end(), std::back_inserter(joining));
        r.orphans.erase(kept, r.orphans.end());
        std::erase_if(r.workers, [](const auto& worker) { return worker.expired(); });
    }
    for (auto& [thread, core] : joining) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

// Leaves the thread of `core`, which is the calling thread, to the registry to join.
void orphan(const std::shared_ptr<Worker::Core>& core) {
    auto& r = registry();
    std::lock_guard registryLock(r.mutex);
    std::lock_guard lock(core->mutex);
    if (core->thread.joinable()) {
        r.orphans.emplace_back(std::move(core->thread), core);
    }
}

void loop(const std::shared_ptr<Worker::Core>& core) {
    current = core.get();
    pthread_setname_np(pthread_self(), core->name.substr(0, 15).c_str());
    for (;;) {
        std::unique_ptr<Worker::Job> job;
        {
            std::unique_lock lock(core->mutex);
            core->wake.wait(lock, [&] { return core->stopping.load() || !core->jobs.empty(); });
            if (core->stopping.load()) {
                break;
            }
            job = std::move(core->jobs.front());
            core->jobs.pop_front();
        }
        job->run();
        job.reset();
        if (core->alone) {
            break;
        }
    }
    current = nullptr;
    if (core->alone) {
        orphan(core);
    }
    {
        std::lock_guard lock(core->mutex);
        core->running = false;
    }
    core->done.notify_all();
}

} // namespace

Worker::Worker(std::string name)
    : core(std::make_shared<Core>(std::move(name), false)) {
    reap(false);
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.workers.push_back(core);
}

Worker::~Worker() {
    stop();
}

bool Worker::isCurrent() const {
    return current == core.get();
}

void Worker::post(std::unique_ptr<Job> job) {
    // Once queued, the body may destroy this Worker before post() returns (it held the last reference to
    // the Worker's owner): from then on only this reference to the core is used.
    const std::shared_ptr<Core> target = core;
    std::unique_lock lock(target->mutex);
    if (target->stopping.load() || registry().closed.load()) {
        lock.unlock();
        job.reset(); // refused: its future ends canceled
        return;
    }
    target->jobs.push_back(std::move(job));
    if (!target->running && !target->thread.joinable()) {
        target->running = true;
        target->thread = std::thread([target] { loop(target); });
    }
    target->wake.notify_one();
}

void Worker::postAlone(std::string name, std::unique_ptr<Job> job) {
    auto core = std::make_shared<Core>(std::move(name), true);
    reap(false);
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.workers.push_back(core);
    }
    std::unique_lock lock(core->mutex);
    if (registry().closed.load()) {
        lock.unlock();
        job.reset();
        return;
    }
    core->jobs.push_back(std::move(job));
    core->running = true;
    core->thread = std::thread([core] { loop(core); });
}

void Worker::stop() {
    halt(core);
}

void Worker::halt(const std::shared_ptr<Core>& core) {
    std::deque<std::unique_ptr<Job>> dropped;
    {
        std::lock_guard lock(core->mutex);
        core->stopping = true;
        dropped = std::move(core->jobs);
        core->jobs.clear();
    }
    core->wake.notify_all();
    // Outside the lock: a dropped body may hold the last reference to something that stops a worker of
    // its own, even this one.
    dropped.clear();

    if (current == core.get()) {
        // Called from a body of this worker (the last reference to its owner went there): the thread
        // ends as soon as that body returns, and the registry joins it.
        orphan(core);
        return;
    }
    std::thread thread;
    {
        std::unique_lock lock(core->mutex);
        thread = std::move(core->thread);
        if (!thread.joinable()) {
            // Not started, or another thread is joining it: wait for its end.
            core->done.wait(lock, [&] { return !core->running; });
            return;
        }
    }
    thread.join();
}

bool Worker::stopRequested() {
    return current != nullptr && current->stopping.load();
}

bool Worker::pause(std::chrono::milliseconds duration) {
    if (current == nullptr) {
        std::this_thread::sleep_for(duration);
        return true;
    }
    Core& core = *current;
    std::unique_lock lock(core.mutex);
    return !core.wake.wait_for(lock, duration, [&] { return core.stopping.load(); });
}

void Worker::stopAll() {
    auto& r = registry();
    std::vector<std::shared_ptr<Core>> cores;
    {
        std::lock_guard lock(r.mutex);
        r.closed = true;
        for (const auto& worker : r.workers) {
            if (auto core = worker.lock()) {
                cores.push_back(std::move(core));
            }
        }
    }
    for (const auto& core : cores) {
        halt(core);
    }
    reap(true);
}

} // namespace Plinthkit
